// The device dispatch table. Every entry runs at PASSIVE_LEVEL, serialized by KS, and finds the
// device's CAdapter in the KSDEVICE context (set by Add).
#include "core/device_dispatch.h"

#include "control/control_filter.h"
#include "core/adapter.h"

namespace kestrel {
namespace {

const KSFILTER_DESCRIPTOR* const kDeviceFilters[] = {&g_ControlFilterDescriptor};

CAdapter* AdapterOf(PKSDEVICE device)
{
    return static_cast<CAdapter*>(device->Context);
}

NTSTATUS DispatchAdd(PKSDEVICE device)
{
    return CAdapter::Add(device);
}

NTSTATUS DispatchStart(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST untranslated)
{
    CAdapter* adapter = AdapterOf(device);
    return adapter != nullptr ? adapter->Start(irp, translated, untranslated) : STATUS_UNSUCCESSFUL;
}

NTSTATUS DispatchPostStart(PKSDEVICE)
{
    return STATUS_SUCCESS;
}

NTSTATUS DispatchQueryStop(PKSDEVICE device, PIRP irp)
{
    CAdapter* adapter = AdapterOf(device);
    return adapter != nullptr ? adapter->QueryStop(irp) : STATUS_SUCCESS;
}

void DispatchCancelStop(PKSDEVICE device, PIRP irp)
{
    if (CAdapter* adapter = AdapterOf(device))
        adapter->CancelStop(irp);
}

void DispatchStop(PKSDEVICE device, PIRP irp)
{
    if (CAdapter* adapter = AdapterOf(device))
        adapter->Stop(irp);
}

NTSTATUS DispatchQueryRemove(PKSDEVICE device, PIRP irp)
{
    CAdapter* adapter = AdapterOf(device);
    return adapter != nullptr ? adapter->QueryRemove(irp) : STATUS_SUCCESS;
}

void DispatchCancelRemove(PKSDEVICE device, PIRP irp)
{
    if (CAdapter* adapter = AdapterOf(device))
        adapter->CancelRemove(irp);
}

void DispatchRemove(PKSDEVICE device, PIRP irp)
{
    if (CAdapter* adapter = AdapterOf(device))
        adapter->Remove(irp);
}

NTSTATUS DispatchQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities)
{
    capabilities->SurpriseRemovalOK = 1;
    return STATUS_SUCCESS;
}

void DispatchSurpriseRemoval(PKSDEVICE device, PIRP irp)
{
    if (CAdapter* adapter = AdapterOf(device))
        adapter->SurpriseRemoval(irp);
}

NTSTATUS DispatchQueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE, SYSTEM_POWER_STATE,
                            SYSTEM_POWER_STATE, POWER_ACTION)
{
    return STATUS_SUCCESS;
}

void DispatchSetPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    if (CAdapter* adapter = AdapterOf(device))
        (void)adapter->SetPower(irp, to, from);
}

const KSDEVICE_DISPATCH kDeviceDispatch = {
    DispatchAdd,
    DispatchStart,
    DispatchPostStart,
    DispatchQueryStop,
    DispatchCancelStop,
    DispatchStop,
    DispatchQueryRemove,
    DispatchCancelRemove,
    DispatchRemove,
    DispatchQueryCapabilities,
    DispatchSurpriseRemoval,
    DispatchQueryPower,
    DispatchSetPower,
    nullptr,  // QueryInterface
};

}  // namespace

const KSDEVICE_DESCRIPTOR g_DeviceDescriptor = {
    &kDeviceDispatch,
    sizeof(kDeviceFilters) / sizeof(kDeviceFilters[0]),
    kDeviceFilters,
    KSDEVICE_DESCRIPTOR_VERSION,
};

}  // namespace kestrel
