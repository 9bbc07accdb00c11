// The driver's entry point: each load starts with fresh driver-wide state, repairs Envy24HT
// functions left in D3, and registers the KS device descriptor. PASSIVE_LEVEL.
#include <ntddk.h>
#include <ks.h>

#include "core/adapter_group.h"
#include "core/device_dispatch.h"
#include "core/pci_repair.h"

namespace {

// Every device has been removed by the time the driver unloads; only the driver-wide table is
// left to clear.
void KestrelUnload(PDRIVER_OBJECT)
{
    kestrel::ResetAdapterGroup();
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    kestrel::ResetAdapterGroup();
    kestrel::RepairEnvy24HtPowerStates();
    const NTSTATUS status = KsInitializeDriver(driverObject, registryPath, &kestrel::g_DeviceDescriptor);
    if (NT_SUCCESS(status))
        driverObject->DriverUnload = KestrelUnload;
    return status;
}
