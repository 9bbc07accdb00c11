#pragma once
// Pool allocation for the driver's objects. Every object the driver creates with `new` comes from
// the kernel pool through the placement form below, zero-filled, tagged "Orvk" unless the caller
// names another tag. Classes that are deleted through `delete` (CAdapter, CHardware) declare a
// class-level operator delete that hands the block back to the pool; nothing in the driver uses
// the C++ heap.
//
// Callable at the IRQL the pool type allows: NonPagedPool at or below DISPATCH_LEVEL, PagedPool
// at or below APC_LEVEL.

#include <ntddk.h>

namespace kestrel {

// "Orvk" as the debugger shows it: first character in the low byte.
constexpr ULONG kPoolTag = 'kvrO';

// Returns a zero-filled block, or nullptr when the pool is exhausted.
PVOID PoolAllocateZeroed(POOL_TYPE poolType, SIZE_T bytes, ULONG tag);
// Returns a block obtained from PoolAllocateZeroed (or the placement new) to the pool.
// A null pointer is ignored.
void PoolFree(PVOID block);

// Owns one raw pool block and frees it when it goes out of scope, unless Release() hands the
// block on. Not copyable; movable.
class PoolBlock {
public:
    PoolBlock() = default;
    PoolBlock(POOL_TYPE poolType, SIZE_T bytes, ULONG tag = kPoolTag)
        : m_Block(PoolAllocateZeroed(poolType, bytes, tag)) {}
    ~PoolBlock() { PoolFree(m_Block); }

    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    PoolBlock(PoolBlock&& other) noexcept : m_Block(other.Release()) {}
    PoolBlock& operator=(PoolBlock&& other) noexcept
    {
        if (this != &other) {
            PoolFree(m_Block);
            m_Block = other.Release();
        }
        return *this;
    }

    PVOID Get() const { return m_Block; }
    template <typename T>
    T* As() const { return static_cast<T*>(m_Block); }
    explicit operator bool() const { return m_Block != nullptr; }
    // Gives up ownership; the caller frees the block with PoolFree.
    PVOID Release()
    {
        PVOID block = m_Block;
        m_Block = nullptr;
        return block;
    }

private:
    PVOID m_Block = nullptr;
};

}  // namespace kestrel

// Placement allocation from the pool: `new (NonPagedPool, kestrel::kPoolTag) T(...)`. The block
// is zero-filled before the constructor runs; the result is nullptr when the pool is exhausted
// (the constructor does not run then).
void* operator new(size_t bytes, POOL_TYPE poolType, ULONG tag) noexcept;
void* operator new[](size_t bytes, POOL_TYPE poolType, ULONG tag) noexcept;
// Matching forms, used by the compiler only when a constructor leaves by an exception.
void operator delete(void* block, POOL_TYPE poolType, ULONG tag) noexcept;
void operator delete[](void* block, POOL_TYPE poolType, ULONG tag) noexcept;
