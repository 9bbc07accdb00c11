// Contiguous memory routines.
#include "kernel_state.h"
#include "memory_release.h"
#include "verifier_checks.h"

using namespace nt::detail;

PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T numberOfBytes, PHYSICAL_ADDRESS lowestAcceptableAddress,
                                             PHYSICAL_ADDRESS highestAcceptableAddress,
                                             PHYSICAL_ADDRESS boundaryAddressMultiple, MEMORY_CACHING_TYPE cacheType)
{
    KernelState& state = requireState("MmAllocateContiguousMemory");
    checkIrqlAtMost(DISPATCH_LEVEL, "MmAllocateContiguousMemory");
    checkNotStreamingPath("contiguous allocation", "MmAllocateContiguousMemory");
    if (highestAcceptableAddress.QuadPart < 0 || lowestAcceptableAddress.QuadPart < 0 ||
        boundaryAddressMultiple.QuadPart < 0)
        return nullptr;
    return state.contiguous.allocate(numberOfBytes, static_cast<std::uint64_t>(lowestAcceptableAddress.QuadPart),
                                     static_cast<std::uint64_t>(highestAcceptableAddress.QuadPart),
                                     static_cast<std::uint64_t>(boundaryAddressMultiple.QuadPart));
}

PVOID MmAllocateContiguousMemory(SIZE_T numberOfBytes, PHYSICAL_ADDRESS highestAcceptableAddress)
{
    PHYSICAL_ADDRESS zero;
    zero.QuadPart = 0;
    return MmAllocateContiguousMemorySpecifyCache(numberOfBytes, zero, highestAcceptableAddress, zero, MmCached);
}

void MmFreeContiguousMemory(PVOID baseAddress)
{
    KernelState& state = requireState("MmFreeContiguousMemory");
    checkIrqlAtMost(APC_LEVEL, "MmFreeContiguousMemory");
    std::size_t size = 0;
    if (state.contiguous.blockSize(baseAddress, size))
        checkMemoryRelease(state, baseAddress, size, "contiguous memory");
    auto result = state.contiguous.free(baseAddress, size);
    if (result == ContiguousMemory::FreeResult::DoubleFree)
        nt::Verifier::report(nt::FindingKind::DoubleFree, "MmFreeContiguousMemory: " + hexPointer(baseAddress) +
                                                              " was already freed");
    else if (result == ContiguousMemory::FreeResult::NotContiguous)
        nt::Verifier::report(nt::FindingKind::BadPointer, "MmFreeContiguousMemory: " + hexPointer(baseAddress) +
                                                              " is not the start of contiguous memory");
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID baseAddress)
{
    PHYSICAL_ADDRESS address;
    address.QuadPart = 0;
    if (KernelState* state = currentState())
        address.QuadPart = static_cast<LONGLONG>(state->contiguous.physicalAddress(baseAddress));
    return address;
}
