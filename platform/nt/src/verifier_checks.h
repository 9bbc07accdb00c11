#pragma once
// Rule checks shared by the areas of the kernel. Each reports a finding and returns false
// when the rule is broken, so the caller can refuse the operation safely.

#include <string>

#include "nt/verifier.h"
#include "ntddk.h"

namespace nt::detail {

// Caller's IRQL must be at most maxIrql.
bool checkIrqlAtMost(KIRQL maxIrql, const char* routine);
// Allocations and waits are not allowed in interrupt routines or in the DPCs they queue.
bool checkNotStreamingPath(const char* what, const char* routine);

std::string hexPointer(const void* p);
std::string tagText(ULONG tag);

}  // namespace nt::detail
