// Physical memory: contiguous blocks handed out first-fit from low addresses.
#include "sim/physical_memory.h"

#include <cstring>

namespace sim {
namespace {
bool isPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Wraps to a small value near the top of the 64-bit range, which allocateContiguous detects by
// comparing with its input.
std::uint64_t roundUp(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }
}  // namespace

PhysicalMemory::PhysicalMemory(Clock& clock, std::uint64_t bytes)
    : clock_(clock), size_(bytes / kPageSize * kPageSize) {}

std::optional<PhysicalAddress> PhysicalMemory::allocateContiguous(std::uint64_t bytes,
                                                                  PhysicalAddress highestAddress,
                                                                  std::uint64_t alignment) {
    if (bytes == 0 || alignment < kPageSize || !isPowerOfTwo(alignment)) return std::nullopt;
    const std::uint64_t length = roundUp(bytes, kPageSize);
    if (length < bytes) return std::nullopt;  // overflow
    // Exclusive end of usable memory: below the ceiling and inside installed RAM.
    const std::uint64_t limit =
        highestAddress >= size_ ? size_ : (highestAddress + 1) / kPageSize * kPageSize;

    std::lock_guard lock(mutex_);
    // Starting one page up keeps address 0 from being handed out.
    std::uint64_t candidate = roundUp(kPageSize, alignment);
    for (const auto& [start, block] : blocks_) {
        // Blocks are visited in address order, so the first gap that fits wins. In pages, with
        // blocks at 1-2 and from 6 on, a request for three lands at 3.
        if (candidate + length <= start) break;
        // The test skips blocks that end below a candidate already pushed up by alignment.
        if (start + block.length > candidate) candidate = roundUp(start + block.length, alignment);
    }
    if (candidate + length > limit || candidate + length < candidate) return std::nullopt;
    Block block{length, std::make_unique<std::uint8_t[]>(length)};
    std::memset(block.data.get(), 0, length);
    blocks_.emplace(candidate, std::move(block));
    return candidate;
}

// Only the start address of a block frees it; pointers obtained from map into that block become
// invalid.
bool PhysicalMemory::free(PhysicalAddress pa) {
    std::lock_guard lock(mutex_);
    return blocks_.erase(pa) == 1;
}

std::uint8_t* PhysicalMemory::map(PhysicalAddress pa, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // The last block starting at or below pa is the only one that can contain it.
    auto after = blocks_.upper_bound(pa);
    if (after == blocks_.begin()) return nullptr;
    auto& [start, block] = *std::prev(after);
    const std::uint64_t offset = pa - start;
    // Comparing with the remaining length avoids overflow in offset + bytes. A range must lie
    // within one block, even if the next one is adjacent.
    if (offset >= block.length || bytes > block.length - offset) return nullptr;
    return block.data.get() + offset;
}

std::uint64_t PhysicalMemory::bytesAllocated() const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (const auto& entry : blocks_) total += entry.second.length;
    return total;
}

std::size_t PhysicalMemory::blockCount() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

}  // namespace sim
