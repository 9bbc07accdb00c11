#pragma once
// The KS device descriptor of the driver: the device-level filter and the Plug and Play and
// power dispatch table, whose entries forward to the device's CAdapter.

#include <ks.h>

namespace kestrel {

extern const KSDEVICE_DESCRIPTOR g_DeviceDescriptor;

}  // namespace kestrel
