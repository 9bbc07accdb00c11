#pragma once
// The machine's RAM as seen by DMA: physical address ranges backed by host memory.
//
// Only memory handed out by allocateContiguous is backed; everything else maps to nullptr.
// Blocks are physically contiguous and never move, so a host pointer from map() stays valid
// until the block is freed.
//
// Threading: all members are thread-safe. The bytes themselves are not guarded: the driver and
// the DMA engine share them as on a real machine.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "sim/clock.h"

namespace sim {

using PhysicalAddress = std::uint64_t;

inline constexpr std::uint64_t kPageSize = 4096;

class PhysicalMemory {
public:
    // `bytes` is the size of installed RAM (addresses 0 .. bytes-1). The first page is never
    // handed out, so physical address 0 never names a block.
    PhysicalMemory(Clock& clock, std::uint64_t bytes);

    // A zero-filled block of `bytes` (rounded up to whole pages) whose every byte lies at or below
    // `highestAddress`, starting on an `alignment` boundary (a power of two, at least a page).
    // nullopt when no such range is free or the arguments make no sense.
    std::optional<PhysicalAddress> allocateContiguous(std::uint64_t bytes,
                                                      PhysicalAddress highestAddress,
                                                      std::uint64_t alignment = kPageSize);
    // Frees the block starting at `pa`. Returns false if no block starts there.
    bool free(PhysicalAddress pa);

    // Host pointer to [pa, pa + bytes) if the whole range lies inside one allocated block,
    // else nullptr.
    std::uint8_t* map(PhysicalAddress pa, std::uint64_t bytes);

    std::uint64_t size() const { return size_; }
    std::uint64_t bytesAllocated() const;
    std::size_t blockCount() const;

private:
    struct Block {
        std::uint64_t length;
        std::unique_ptr<std::uint8_t[]> data;
    };

    Clock& clock_;
    std::uint64_t size_;
    mutable std::mutex mutex_;
    std::map<PhysicalAddress, Block> blocks_;  // by start address
};

}  // namespace sim
