#pragma once
// A filter factory created with KsCreateFilterFactory (or from the device descriptor): the
// descriptor it instantiates, its reference string, and the device interfaces it registers,
// one per category of the descriptor, all with the factory's reference string.
//
// A factory without a reference string (the device descriptor's filters) uses its descriptor's
// ReferenceGuid in braces, as AVStream does.
//
// Lifetime: owned by its Device and freed when the device is removed; a factory created with
// KSCREATE_ITEM_FREEONSTOP is freed when the device stops (after the minidriver's Stop ran).
// Interfaces are enabled while the device is started (and KsFilterFactorySetDeviceClassesState
// says so).

#include <ks.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "object_bag.h"

namespace ks::detail {

class Device;
class Filter;

class FilterFactory {
public:
    static NTSTATUS create(Device& device, const KSFILTER_DESCRIPTOR* descriptor,
                           PCWSTR refString, ULONG createItemFlags,
                           std::unique_ptr<FilterFactory>& created);
    ~FilterFactory();
    FilterFactory(const FilterFactory&) = delete;
    FilterFactory& operator=(const FilterFactory&) = delete;

    static FilterFactory* fromKsFilterFactory(PKSFILTERFACTORY factory);

    PKSFILTERFACTORY ksFilterFactory() { return &public_; }
    Device& device() { return device_; }
    const std::u16string& refString() const { return refString_; }
    // The first interface's link, or nullptr when the descriptor has no category.
    PUNICODE_STRING symbolicLink();
    std::size_t interfaceCount() const { return links_.size(); }

    bool interfacesEnabled() const { return interfacesEnabled_; }
    NTSTATUS setInterfacesEnabled(bool enabled);
    bool acceptsCreates() const { return acceptsCreates_; }
    // Created with KSCREATE_ITEM_FREEONSTOP: the device frees it when it stops.
    bool freesOnStop() const { return (createItemFlags_ & KSCREATE_ITEM_FREEONSTOP) != 0; }
    void onDeviceStopped();

    // Whether a create request's file name ("\\<reference>" or "<reference>") names this
    // factory; reference strings compare without regard to case, as object names do.
    bool matchesFileName(const UNICODE_STRING& fileName) const;
    // Open filter instances (dispatchCreate adds, dispatchClose removes).
    void addOpenFilter(Filter* filter);
    void removeOpenFilter(Filter* filter);
    std::size_t openFilterCount() const;
    // Called by the device before it destroys its factories for good (removal).
    void markDeviceGoing() { deviceGoing_ = true; }

private:
    FilterFactory(Device& device, const KSFILTER_DESCRIPTOR* descriptor, std::u16string refString,
                  ULONG createItemFlags);

    KSFILTERFACTORY public_{};
    Device& device_;
    ObjectBag bag_;
    std::u16string refString_;
    ULONG createItemFlags_;
    // Links returned by IoRegisterDeviceInterface (paged pool, freed with the factory).
    std::vector<UNICODE_STRING> links_;
    bool interfacesEnabled_ = false;
    bool acceptsCreates_ = true;
    mutable std::mutex openMutex_;
    std::vector<Filter*> openFilters_;
    bool deviceGoing_ = false;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as Windows prints GUIDs.
std::u16string guidString(const GUID& guid);

}  // namespace ks::detail
