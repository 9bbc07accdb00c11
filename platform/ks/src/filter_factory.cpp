#include "filter_factory.h"

#include <cstdio>
#include <new>

#include "device.h"
#include "filter.h"
#include "object_table.h"

namespace ks::detail {

std::u16string guidString(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return std::u16string(text, text + 38);
}

FilterFactory::FilterFactory(Device& device, const KSFILTER_DESCRIPTOR* descriptor,
                             std::u16string refString, ULONG createItemFlags)
    : device_(device), refString_(std::move(refString)), createItemFlags_(createItemFlags) {
    public_.FilterDescriptor = descriptor;
    public_.Bag = bag_.handle();
    public_.Context = nullptr;
}

NTSTATUS FilterFactory::create(Device& device, const KSFILTER_DESCRIPTOR* descriptor,
                               PCWSTR refString, ULONG createItemFlags,
                               std::unique_ptr<FilterFactory>& created) {
    std::u16string reference;
    if (refString != nullptr) {
        reference = refString;
    } else if (descriptor->ReferenceGuid != nullptr) {
        reference = guidString(*descriptor->ReferenceGuid);
    }
    std::unique_ptr<FilterFactory> factory(
        new (std::nothrow) FilterFactory(device, descriptor, std::move(reference), createItemFlags));
    if (!factory) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UNICODE_STRING referenceString{};
    referenceString.Buffer = factory->refString_.data();
    referenceString.Length = static_cast<USHORT>(factory->refString_.size() * sizeof(WCHAR));
    referenceString.MaximumLength = referenceString.Length;
    for (ULONG i = 0; i < descriptor->CategoriesCount; ++i) {
        UNICODE_STRING link{};
        NTSTATUS status = IoRegisterDeviceInterface(
            device.ksDevice()->PhysicalDeviceObject, &descriptor->Categories[i],
            factory->refString_.empty() ? nullptr : &referenceString, &link);
        if (!NT_SUCCESS(status)) {
            return status;  // the factory's destructor frees the links made so far
        }
        factory->links_.push_back(link);
    }
    registerObject(&factory->public_, device, factory.get());
    created = std::move(factory);
    return STATUS_SUCCESS;
}

FilterFactory::~FilterFactory() {
    {
        std::lock_guard lock(openMutex_);
        for (Filter* filter : openFilters_) {
            filter->detachFromFactory(!deviceGoing_);
        }
        openFilters_.clear();
    }
    if (interfacesEnabled_) {
        setInterfacesEnabled(false);
    }
    bag_.empty();
    for (auto& link : links_) {
        RtlFreeUnicodeString(&link);
    }
    unregisterObject(&public_);
}

FilterFactory* FilterFactory::fromKsFilterFactory(PKSFILTERFACTORY factory) {
    // Only factories are registered with a KSFILTERFACTORY address.
    return factory == nullptr ? nullptr : static_cast<FilterFactory*>(implementationOf(factory));
}

PUNICODE_STRING FilterFactory::symbolicLink() {
    return links_.empty() ? nullptr : &links_.front();
}

NTSTATUS FilterFactory::setInterfacesEnabled(bool enabled) {
    NTSTATUS result = STATUS_SUCCESS;
    for (auto& link : links_) {
        NTSTATUS status = IoSetDeviceInterfaceState(&link, enabled ? TRUE : FALSE);
        if (!NT_SUCCESS(status)) {
            result = status;
        }
    }
    interfacesEnabled_ = enabled;
    return result;
}

void FilterFactory::onDeviceStopped() {
    if (interfacesEnabled_) {
        setInterfacesEnabled(false);
    }
    if ((createItemFlags_ & KSCREATE_ITEM_FREEONSTOP) != 0) {
        acceptsCreates_ = false;
    }
}

bool FilterFactory::matchesFileName(const UNICODE_STRING& fileName) const {
    std::size_t length = fileName.Length / sizeof(WCHAR);
    const WCHAR* name = fileName.Buffer;
    if (length > 0 && name != nullptr && name[0] == u'\\') {
        ++name;
        --length;
    }
    if (length != refString_.size()) {
        return false;
    }
    auto lower = [](WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < length; ++i) {
        if (lower(name[i]) != lower(refString_[i])) {
            return false;
        }
    }
    return true;
}

void FilterFactory::addOpenFilter(Filter* filter) {
    std::lock_guard lock(openMutex_);
    openFilters_.push_back(filter);
}

void FilterFactory::removeOpenFilter(Filter* filter) {
    std::lock_guard lock(openMutex_);
    std::erase(openFilters_, filter);
}

std::size_t FilterFactory::openFilterCount() const {
    std::lock_guard lock(openMutex_);
    return openFilters_.size();
}

}  // namespace ks::detail
