// The exported AVStream functions of ks.h.
#include <ks.h>

#include "device.h"
#include "driver_registry.h"
#include "filter.h"
#include "filter_factory.h"
#include "object_table.h"

using ks::detail::Device;
using ks::detail::FilterFactory;
using ks::detail::ObjectBag;

extern "C" {

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                            const KSDEVICE_DESCRIPTOR* Descriptor) {
    if (DriverObject == nullptr || DriverObject->DriverExtension == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    ks::detail::rememberDescriptor(DriverObject, Descriptor);
    DriverObject->DriverExtension->AddDevice = KsAddDevice;
    DriverObject->MajorFunction[IRP_MJ_PNP] = ks::detail::dispatchPnp;
    DriverObject->MajorFunction[IRP_MJ_POWER] = ks::detail::dispatchPower;
    DriverObject->MajorFunction[IRP_MJ_CREATE] = ks::detail::dispatchCreate;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = ks::detail::dispatchClose;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ks::detail::dispatchDeviceControl;
    return STATUS_SUCCESS;
}

NTSTATUS KsAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
    const KSDEVICE_DESCRIPTOR* descriptor = ks::detail::descriptorOf(DriverObject);
    if (descriptor == nullptr) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    Device* device = nullptr;
    return Device::add(DriverObject, PhysicalDeviceObject, descriptor, &device);
}

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free) {
    if (ObjectBag == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    return ObjectBag::fromHandle(ObjectBag)->add(Item, Free);
}

ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free) {
    if (ObjectBag == nullptr) {
        return 0;
    }
    return ObjectBag::fromHandle(ObjectBag)->remove(Item, Free != FALSE);
}

void KsAcquireDevice(PKSDEVICE Device) {
    if (auto* device = Device::fromKsDevice(Device)) {
        device->acquire();
    }
}

void KsReleaseDevice(PKSDEVICE Device) {
    if (auto* device = Device::fromKsDevice(Device)) {
        device->release();
    }
}

PKSDEVICE KsGetDevice(PVOID Object) {
    Device* device = ks::detail::owningDevice(Object);
    return device == nullptr ? nullptr : device->ksDevice();
}

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject) {
    Device* device = Device::fromFunctionalDeviceObject(FunctionalDeviceObject);
    return device == nullptr ? nullptr : device->ksDevice();
}

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                               PWSTR RefString, PSECURITY_DESCRIPTOR SecurityDescriptor,
                               ULONG CreateItemFlags, PFNKSFILTERFACTORYPOWER SleepCallback,
                               PFNKSFILTERFACTORYPOWER WakeCallback,
                               PKSFILTERFACTORY* FilterFactory) {
    Device* device = Device::fromFunctionalDeviceObject(DeviceObject);
    if (device == nullptr || Descriptor == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    return device->addFilterFactory(Descriptor, RefString, CreateItemFlags, FilterFactory);
}

PKSFILTERFACTORY KsDeviceGetFirstChildFilterFactory(PKSDEVICE Device) {
    auto* device = Device::fromKsDevice(Device);
    if (device == nullptr || device->filterFactories().empty()) {
        return nullptr;
    }
    return device->filterFactories().front()->ksFilterFactory();
}

PKSFILTERFACTORY KsFilterFactoryGetNextSiblingFilterFactory(PKSFILTERFACTORY FilterFactory) {
    auto* factory = FilterFactory::fromKsFilterFactory(FilterFactory);
    if (factory == nullptr) {
        return nullptr;
    }
    const auto& siblings = factory->device().filterFactories();
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i].get() == factory) {
            return siblings[i + 1]->ksFilterFactory();
        }
    }
    return nullptr;
}

PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY FilterFactory) {
    auto* factory = FilterFactory::fromKsFilterFactory(FilterFactory);
    return factory == nullptr ? nullptr : factory->symbolicLink();
}

NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY FilterFactory, BOOLEAN NewState) {
    auto* factory = FilterFactory::fromKsFilterFactory(FilterFactory);
    if (factory == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    return factory->setInterfacesEnabled(NewState != FALSE);
}

}  // extern "C"
