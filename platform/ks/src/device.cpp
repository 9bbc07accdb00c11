#include "device.h"

#include <new>

#include "filter_factory.h"
#include "object_table.h"

namespace ks::detail {
namespace {

// The FDO's device extension holds only the pointer to the class driver's device object, as
// the KS device header does on Windows.
struct FdoExtension {
    Device* device;
};

// Level handed to KeInitializeMutex; the kernel keeps it without checking.
constexpr ULONG kDeviceMutexLevel = 0;

}  // namespace

NTSTATUS Device::add(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo,
                     const KSDEVICE_DESCRIPTOR* descriptor, Device** created) {
    *created = nullptr;
    if (descriptor == nullptr || descriptor->Dispatch == nullptr ||
        (descriptor->FilterDescriptorsCount > 0 && descriptor->FilterDescriptors == nullptr)) {
        return STATUS_INVALID_PARAMETER;
    }
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(FdoExtension), nullptr, FILE_DEVICE_KS,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &fdo);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    Device* device = new (std::nothrow) Device();
    if (device == nullptr) {
        IoDeleteDevice(fdo);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PDEVICE_OBJECT next = IoAttachDeviceToDeviceStack(fdo, pdo);
    if (next == nullptr) {
        delete device;
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    static_cast<FdoExtension*>(fdo->DeviceExtension)->device = device;

    KSDEVICE& pub = device->public_;
    pub.Descriptor = descriptor;
    pub.Bag = device->bag_.handle();
    pub.Context = nullptr;
    pub.FunctionalDeviceObject = fdo;
    pub.PhysicalDeviceObject = pdo;
    pub.NextDeviceObject = next;
    pub.Started = FALSE;
    pub.SystemPowerState = PowerSystemWorking;
    pub.DevicePowerState = PowerDeviceD0;
    KeInitializeMutex(&device->mutex_, kDeviceMutexLevel);
    registerObject(&pub, *device, device);

    fdo->Flags |= DO_POWER_PAGABLE;
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;

    // The descriptor's filters exist from the moment the device is added.
    for (ULONG i = 0; i < descriptor->FilterDescriptorsCount; ++i) {
        status = device->addFilterFactory(descriptor->FilterDescriptors[i], nullptr, 0, nullptr);
        if (!NT_SUCCESS(status)) {
            device->destroy();
            return status;
        }
    }

    if (descriptor->Dispatch->Add != nullptr) {
        status = descriptor->Dispatch->Add(&pub);
        if (!NT_SUCCESS(status)) {
            device->destroy();
            return status;
        }
    }
    *created = device;
    return STATUS_SUCCESS;
}

Device::~Device() = default;

Device* Device::fromKsDevice(PKSDEVICE device) {
    if (device == nullptr) {
        return nullptr;
    }
    Device* owner = owningDevice(device);
    return owner != nullptr && owner->ksDevice() == device ? owner : nullptr;
}

Device* Device::fromFunctionalDeviceObject(PDEVICE_OBJECT fdo) {
    if (fdo == nullptr || fdo->DeviceExtension == nullptr) {
        return nullptr;
    }
    Device* device = static_cast<FdoExtension*>(fdo->DeviceExtension)->device;
    return device != nullptr && device->public_.FunctionalDeviceObject == fdo ? device : nullptr;
}

NTSTATUS Device::start(PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw) {
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch()->Start != nullptr) {
        status = dispatch()->Start(&public_, irp, translated, raw);
    }
    if (!NT_SUCCESS(status)) {
        return status;
    }
    public_.Started = TRUE;
    setInterfacesEnabled(true);
    if (dispatch()->PostStart != nullptr) {
        status = dispatch()->PostStart(&public_);
    }
    return status;
}

NTSTATUS Device::queryStop(PIRP irp) {
    return dispatch()->QueryStop != nullptr ? dispatch()->QueryStop(&public_, irp)
                                            : STATUS_SUCCESS;
}

void Device::cancelStop(PIRP irp) {
    if (dispatch()->CancelStop != nullptr) {
        dispatch()->CancelStop(&public_, irp);
    }
}

void Device::stop(PIRP irp) {
    if (dispatch()->Stop != nullptr) {
        dispatch()->Stop(&public_, irp);
    }
    public_.Started = FALSE;
    setInterfacesEnabled(false);
    for (auto& factory : factories_) {
        factory->onDeviceStopped();
    }
    // Factories made with KSCREATE_ITEM_FREEONSTOP go with the stop (their interfaces and
    // create items with them); the minidriver makes them again at its next start.
    std::erase_if(factories_, [](const std::unique_ptr<FilterFactory>& factory) { return factory->freesOnStop(); });
}

NTSTATUS Device::queryRemove(PIRP irp) {
    return dispatch()->QueryRemove != nullptr ? dispatch()->QueryRemove(&public_, irp)
                                              : STATUS_SUCCESS;
}

void Device::cancelRemove(PIRP irp) {
    if (dispatch()->CancelRemove != nullptr) {
        dispatch()->CancelRemove(&public_, irp);
    }
}

void Device::surpriseRemoval(PIRP irp) {
    surpriseRemoved_ = true;
    setInterfacesEnabled(false);
    if (dispatch()->SurpriseRemoval != nullptr) {
        dispatch()->SurpriseRemoval(&public_, irp);
    }
}

void Device::remove(PIRP irp) {
    // A device removed while running is stopped first; one whose hardware vanished was already
    // shut down by its SurpriseRemoval routine.
    if (public_.Started && !surpriseRemoved_) {
        stop(irp);
    }
    if (dispatch()->Remove != nullptr) {
        dispatch()->Remove(&public_, irp);
    }
}

NTSTATUS Device::queryCapabilities(PIRP irp, PDEVICE_CAPABILITIES capabilities) {
    return dispatch()->QueryCapabilities != nullptr
               ? dispatch()->QueryCapabilities(&public_, irp, capabilities)
               : STATUS_SUCCESS;
}

NTSTATUS Device::queryPower(PIRP irp, DEVICE_POWER_STATE deviceTo, SYSTEM_POWER_STATE systemTo,
                            POWER_ACTION action) {
    if (dispatch()->QueryPower == nullptr) {
        return STATUS_SUCCESS;
    }
    return dispatch()->QueryPower(&public_, irp, deviceTo, public_.DevicePowerState, systemTo,
                                  public_.SystemPowerState, action);
}

void Device::setDevicePower(PIRP irp, DEVICE_POWER_STATE to) {
    const DEVICE_POWER_STATE from = public_.DevicePowerState;
    if (to == from) {
        return;
    }
    if (dispatch()->SetPower != nullptr) {
        dispatch()->SetPower(&public_, irp, to, from);
    }
    public_.DevicePowerState = to;
}

void Device::acquire() {
    KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
}

void Device::release() { KeReleaseMutex(&mutex_, FALSE); }

NTSTATUS Device::addFilterFactory(const KSFILTER_DESCRIPTOR* descriptor, PCWSTR refString,
                                  ULONG createItemFlags, PKSFILTERFACTORY* created) {
    if (descriptor == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    std::unique_ptr<FilterFactory> factory;
    NTSTATUS status = FilterFactory::create(*this, descriptor, refString, createItemFlags, factory);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // A factory made after the device started stays disabled until the minidriver calls
    // KsFilterFactorySetDeviceClassesState, as on Windows.
    if (created != nullptr) {
        *created = factory->ksFilterFactory();
    }
    factories_.push_back(std::move(factory));
    return STATUS_SUCCESS;
}

void Device::setInterfacesEnabled(bool enabled) {
    for (auto& factory : factories_) {
        factory->setInterfacesEnabled(enabled);
    }
}

void Device::destroy() {
    // The minidriver's objects go first: they may still refer to the factories.
    for (auto& factory : factories_) {
        factory->markDeviceGoing();
    }
    bag_.empty();
    factories_.clear();
    unregisterObject(&public_);
    PDEVICE_OBJECT fdo = public_.FunctionalDeviceObject;
    static_cast<FdoExtension*>(fdo->DeviceExtension)->device = nullptr;
    IoDetachDevice(public_.NextDeviceObject);
    IoDeleteDevice(fdo);
    delete this;
}

}  // namespace ks::detail
