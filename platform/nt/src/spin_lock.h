#pragma once
// Raw spin lock operations shared by the driver-facing routines and the interrupt code.

#include "ntddk.h"

namespace nt::detail {

// Spins until the lock is owned by the calling processor. Reports and returns false for a
// lock the processor already holds (which would spin forever).
bool acquireSpinLockRaw(PKSPIN_LOCK lock, const char* routine);
bool tryAcquireSpinLockRaw(PKSPIN_LOCK lock);
void releaseSpinLockRaw(PKSPIN_LOCK lock, const char* routine);

}  // namespace nt::detail
