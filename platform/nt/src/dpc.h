#pragma once

#include <cstddef>
#include <cstdint>

#include "ntddk.h"

namespace nt::detail {

// Number of DPCs queued or running on any processor.
std::size_t activeDpcCount();
// Waits (real time) until no DPC is queued or running anywhere; false on timeout.
bool waitForDpcsIdle(unsigned timeoutMs);
// Reports and dequeues DPCs that lie in freed memory.
void checkDpcsIn(std::uintptr_t begin, std::size_t size);

}  // namespace nt::detail
