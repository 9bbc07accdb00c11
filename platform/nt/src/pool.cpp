// Pool allocation with tags, per-tag accounting and the verifier's pool rules.
#include "kernel_state.h"
#include "memory_release.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

bool isPaged(POOL_TYPE type)
{
    return (static_cast<int>(type) & 1) != 0;
}

void freeBlock(PVOID p, ULONG tag, bool checkTag, const char* routine)
{
    if (p == nullptr) {
        nt::Verifier::report(nt::FindingKind::BadPointer, std::string(routine) + "(NULL)");
        return;
    }
    KernelState& state = requireState(routine);
    PoolTracker::Block block{};
    if (!state.pool.lookup(p, block)) {
        PoolTracker::Block ignored{};
        auto result = state.pool.free(p, ignored);
        if (result == PoolTracker::FreeResult::DoubleFree)
            nt::Verifier::report(nt::FindingKind::DoubleFree, std::string(routine) + ": block " + hexPointer(p) +
                                                                  " was already freed");
        else
            nt::Verifier::report(nt::FindingKind::BadPointer, std::string(routine) + ": " + hexPointer(p) +
                                                                  " is not a pool block");
        return;
    }
    checkIrqlAtMost(isPaged(block.type) ? APC_LEVEL : DISPATCH_LEVEL, routine);
    if (checkTag && block.tag != tag)
        nt::Verifier::report(nt::FindingKind::PoolTagMismatch, std::string(routine) + ": block " + hexPointer(p) +
                                                                   " has tag " + tagText(block.tag) + ", freed with " +
                                                                   tagText(tag));
    checkMemoryRelease(state, p, block.size, "pool block");
    state.pool.free(p, block);
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag)
{
    KernelState& state = requireState("ExAllocatePoolWithTag");
    checkIrqlAtMost(isPaged(poolType) ? APC_LEVEL : DISPATCH_LEVEL, "ExAllocatePoolWithTag");
    checkNotStreamingPath("pool allocation", "ExAllocatePoolWithTag");
    return state.pool.allocate(poolType, numberOfBytes, tag);
}

PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes)
{
    constexpr ULONG kUntagged = 0x656E6F4E;  // "None", as Windows tags untagged blocks
    return ExAllocatePoolWithTag(poolType, numberOfBytes, kUntagged);
}

void ExFreePoolWithTag(PVOID p, ULONG tag)
{
    freeBlock(p, tag, true, "ExFreePoolWithTag");
}

void ExFreePool(PVOID p)
{
    freeBlock(p, 0, false, "ExFreePool");
}
