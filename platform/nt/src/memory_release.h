#pragma once
// Checks run when driver memory goes away (pool free, device deletion): kernel objects that
// still live inside it are findings, and the kernel forgets them so it never touches the
// freed bytes.

#include <cstddef>
#include <cstdint>

namespace nt::detail {

struct KernelState;

void checkMemoryRelease(KernelState& state, const void* begin, std::size_t size, const char* what);

}  // namespace nt::detail
