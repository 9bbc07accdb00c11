// The device dispatch table. Every entry runs at PASSIVE_LEVEL, serialized by KS, and finds the
// device's CAdapter in the KSDEVICE context (set by Add).
#include "core/device_dispatch.h"

#include "core/adapter.h"

namespace kestrel {
namespace {

// Reference GUID of the device-level control filter; clients find the board's control
// interface by it.
DEFINE_GUID(kControlFilterReference, 0x7D3A9C40, 0x52E1, 0x4B8F, 0xA6, 0xD2, 0x3E, 0x9B, 0x07, 0xC4, 0xF1, 0xA8);

// Unfinished: the control filter's pin, category, dispatch and automation table (the private
// property and event sets) arrive with the KS filters; until then it is a bare filter.
const KSFILTER_DESCRIPTOR kControlFilterDescriptor = {
    nullptr,                      // Dispatch
    nullptr,                      // AutomationTable
    KSFILTER_DESCRIPTOR_VERSION,  // Version
    0,                            // Flags
    &kControlFilterReference,     // ReferenceGuid
    0, 0, nullptr,                // pins
    0, nullptr,                   // categories
    0, 0, nullptr,                // nodes
    0, nullptr,                   // connections
    nullptr,                      // ComponentId
};

const KSFILTER_DESCRIPTOR* const kDeviceFilters[] = {&kControlFilterDescriptor};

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
