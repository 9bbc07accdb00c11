#pragma once
// Sleeps of the board code. They wait on the kernel's clock, so they are for PASSIVE_LEVEL only.

#include <ntddk.h>

namespace kestrel {

// Sleeps for `units` of 100 ns (a relative interval).
inline void SleepFor100ns(LONGLONG units)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -units;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

}  // namespace kestrel
