#pragma once
// The class driver's side of one KS device: the KSDEVICE handed to the minidriver, its object
// bag, its mutex, and the PnP and power steps that call the minidriver's dispatch.
//
// Lifetime: created by KsAddDevice (the FDO's device extension points to it), destroyed by
// remove(), which empties the bag (running the minidriver's free callbacks), detaches the FDO
// from the PDO stack and deletes it.
//
// Threading: the lifecycle members are called at PASSIVE_LEVEL by the PnP manager, one at a
// time per device (the manager serializes them, as the Windows PnP manager does).

#include <ks.h>

#include <memory>
#include <vector>

#include "object_bag.h"

namespace ks::detail {

class FilterFactory;

class Device {
public:
    // Creates the FDO on `pdo`, the KSDEVICE, the static filter factories of the descriptor,
    // and calls the minidriver's Add. On failure nothing is left behind.
    static NTSTATUS add(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo,
                        const KSDEVICE_DESCRIPTOR* descriptor, Device** created);

    static Device* fromKsDevice(PKSDEVICE device);
    static Device* fromFunctionalDeviceObject(PDEVICE_OBJECT fdo);

    PKSDEVICE ksDevice() { return &public_; }
    ObjectBag& bag() { return bag_; }

    // ---- PnP and power steps, in the minidriver's terms ----
    NTSTATUS start(PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw);
    NTSTATUS queryStop(PIRP irp);
    void cancelStop(PIRP irp);
    void stop(PIRP irp);
    NTSTATUS queryRemove(PIRP irp);
    void cancelRemove(PIRP irp);
    void surpriseRemoval(PIRP irp);
    // Stops a device that is still started (unless it was surprise-removed) and calls Remove.
    // destroy() follows once the request is completed.
    void remove(PIRP irp);
    // Empties the bag (the minidriver's free callbacks run), frees the filter factories,
    // detaches and deletes the FDO, and deletes this object.
    void destroy();
    NTSTATUS queryCapabilities(PIRP irp, PDEVICE_CAPABILITIES capabilities);
    NTSTATUS queryPower(PIRP irp, DEVICE_POWER_STATE deviceTo, SYSTEM_POWER_STATE systemTo,
                        POWER_ACTION action);
    void setDevicePower(PIRP irp, DEVICE_POWER_STATE to);
    void setSystemPower(SYSTEM_POWER_STATE to) { public_.SystemPowerState = to; }

    bool surpriseRemoved() const { return surpriseRemoved_; }

    // ---- the device mutex ----
    void acquire();
    void release();

    // ---- filter factories created on this device ----
    NTSTATUS addFilterFactory(const KSFILTER_DESCRIPTOR* descriptor, PCWSTR refString,
                              ULONG createItemFlags, PKSFILTERFACTORY* created);
    const std::vector<std::unique_ptr<FilterFactory>>& filterFactories() const {
        return factories_;
    }

private:
    Device() = default;
    ~Device();
    const KSDEVICE_DISPATCH* dispatch() const { return public_.Descriptor->Dispatch; }
    void setInterfacesEnabled(bool enabled);

    KSDEVICE public_{};
    ObjectBag bag_;
    KMUTEX mutex_{};
    std::vector<std::unique_ptr<FilterFactory>> factories_;
    bool surpriseRemoved_ = false;
};

}  // namespace ks::detail
