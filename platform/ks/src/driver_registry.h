#pragma once
// What KsInitializeDriver learned about each loaded minidriver, and the class driver's PnP and
// power dispatch that it installs in the driver object.
//
// On Windows the descriptor lives in a driver-object extension; here a small table keyed by the
// driver object does the same. Threading: any thread at PASSIVE_LEVEL.

#include <ks.h>

namespace ks::detail {

void rememberDescriptor(PDRIVER_OBJECT driver, const KSDEVICE_DESCRIPTOR* descriptor);
// nullptr when the driver never called KsInitializeDriver.
const KSDEVICE_DESCRIPTOR* descriptorOf(PDRIVER_OBJECT driver);
void forgetDriver(PDRIVER_OBJECT driver);

// IRP_MJ_PNP and IRP_MJ_POWER of a KS functional device object. They call the minidriver's
// dispatch for the request in the current stack location and complete the IRP. The bus
// driver's part of each request (the PCI power state, the capabilities the bus reports) is
// done by the PnP manager before or after the request, so requests are not passed down.
NTSTATUS dispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS dispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp);

}  // namespace ks::detail
