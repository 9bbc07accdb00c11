#pragma once
// Orvik Loch: GPIO line 5 chooses what reaches attenuators 6 and 7 of the output converter
// (chip 2): low, playback 9 and 10; high, the digital input.

#include <ntddk.h>

namespace kestrel {

constexpr ULONG kLochMonitorSourceLine = 5;

}  // namespace kestrel
