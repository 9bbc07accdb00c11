#pragma once
// Physically contiguous blocks from the machine's physical memory, with the mapping back
// from host address to physical address.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "sim/physical_memory.h"

namespace nt::detail {

class ContiguousMemory {
public:
    explicit ContiguousMemory(sim::PhysicalMemory& memory);
    ~ContiguousMemory();

    void* allocate(std::uint64_t bytes, std::uint64_t lowest, std::uint64_t highest, std::uint64_t boundary);
    enum class FreeResult { Freed, DoubleFree, NotContiguous };
    FreeResult free(void* base, std::size_t& size);
    // Size of the block starting at base; false when none starts there.
    bool blockSize(const void* base, std::size_t& size) const;
    // 0 when the address lies in no block.
    std::uint64_t physicalAddress(const void* address) const;
    // Leftover blocks as (address, size).
    std::map<std::uintptr_t, std::size_t> outstanding() const;
    void releaseAll();

private:
    struct Block {
        sim::PhysicalAddress physical;
        std::size_t size;
    };

    sim::PhysicalMemory& memory_;
    mutable std::mutex mutex_;
    std::map<std::uintptr_t, Block> blocks_;
    std::set<std::uintptr_t> freed_;
};

}  // namespace nt::detail
