#pragma once
// Lock-order bookkeeping: every time a spin lock is taken while others are held, the pairs
// (held, taken) are remembered; seeing a pair in both orders is a potential deadlock.

#include <cstddef>
#include <cstdint>

#include "ntddk.h"

namespace nt::detail {

// Records the order against the locks the calling processor holds; reports an inversion.
void recordSpinLockOrder(PKSPIN_LOCK acquired);
// Forgets everything known about locks inside [begin, begin + size) (memory reused).
void forgetSpinLocksIn(std::uintptr_t begin, std::size_t size);

}  // namespace nt::detail
