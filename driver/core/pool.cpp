#include "core/pool.h"

namespace kestrel {

PVOID PoolAllocateZeroed(POOL_TYPE poolType, SIZE_T bytes, ULONG tag)
{
    // A zero-byte request still yields a distinct block, so every allocation can be freed.
    PVOID block = ExAllocatePoolWithTag(poolType, bytes == 0 ? 1 : bytes, tag);
    if (block != nullptr)
        RtlZeroMemory(block, bytes == 0 ? 1 : bytes);
    return block;
}

void PoolFree(PVOID block)
{
    if (block != nullptr)
        ExFreePool(block);
}

}  // namespace kestrel

void* operator new(size_t bytes, POOL_TYPE poolType, ULONG tag) noexcept
{
    return kestrel::PoolAllocateZeroed(poolType, bytes, tag);
}

void* operator new[](size_t bytes, POOL_TYPE poolType, ULONG tag) noexcept
{
    return kestrel::PoolAllocateZeroed(poolType, bytes, tag);
}

void operator delete(void* block, POOL_TYPE, ULONG) noexcept
{
    kestrel::PoolFree(block);
}

void operator delete[](void* block, POOL_TYPE, ULONG) noexcept
{
    kestrel::PoolFree(block);
}
