#include "contiguous_memory.h"

#include <vector>

namespace nt::detail {

ContiguousMemory::ContiguousMemory(sim::PhysicalMemory& memory) : memory_(memory) {}

ContiguousMemory::~ContiguousMemory()
{
    releaseAll();
}

void* ContiguousMemory::allocate(std::uint64_t bytes, std::uint64_t lowest, std::uint64_t highest,
                                 std::uint64_t boundary)
{
    if (bytes == 0)
        return nullptr;
    std::uint64_t rounded = (bytes + sim::kPageSize - 1) / sim::kPageSize * sim::kPageSize;
    std::uint64_t alignment = sim::kPageSize;
    // A block that may not cross a boundary fits when it is aligned to a power-of-two
    // boundary at least its size.
    if (boundary != 0) {
        if (rounded > boundary)
            return nullptr;
        while (alignment < rounded)
            alignment <<= 1;
    }
    std::lock_guard lock(mutex_);
    std::vector<sim::PhysicalAddress> belowFloor;
    std::optional<sim::PhysicalAddress> physical;
    // Blocks are handed out from the bottom; take and hold the ones under the floor.
    for (;;) {
        physical = memory_.allocateContiguous(rounded, highest, alignment);
        if (!physical || *physical >= lowest)
            break;
        belowFloor.push_back(*physical);
    }
    for (auto pa : belowFloor)
        memory_.free(pa);
    if (!physical)
        return nullptr;
    std::uint8_t* host = memory_.map(*physical, rounded);
    if (host == nullptr) {
        memory_.free(*physical);
        return nullptr;
    }
    auto address = reinterpret_cast<std::uintptr_t>(host);
    blocks_[address] = Block{*physical, static_cast<std::size_t>(rounded)};
    freed_.erase(address);
    return host;
}

ContiguousMemory::FreeResult ContiguousMemory::free(void* base, std::size_t& size)
{
    auto address = reinterpret_cast<std::uintptr_t>(base);
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(address);
    if (it == blocks_.end())
        return freed_.count(address) != 0 ? FreeResult::DoubleFree : FreeResult::NotContiguous;
    size = it->second.size;
    memory_.free(it->second.physical);
    blocks_.erase(it);
    freed_.insert(address);
    return FreeResult::Freed;
}

bool ContiguousMemory::blockSize(const void* base, std::size_t& size) const
{
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(reinterpret_cast<std::uintptr_t>(base));
    if (it == blocks_.end())
        return false;
    size = it->second.size;
    return true;
}

std::uint64_t ContiguousMemory::physicalAddress(const void* address) const
{
    auto p = reinterpret_cast<std::uintptr_t>(address);
    std::lock_guard lock(mutex_);
    auto it = blocks_.upper_bound(p);
    if (it == blocks_.begin())
        return 0;
    --it;
    if (p >= it->first + it->second.size)
        return 0;
    return it->second.physical + (p - it->first);
}

std::map<std::uintptr_t, std::size_t> ContiguousMemory::outstanding() const
{
    std::lock_guard lock(mutex_);
    std::map<std::uintptr_t, std::size_t> result;
    for (const auto& [address, block] : blocks_)
        result[address] = block.size;
    return result;
}

void ContiguousMemory::releaseAll()
{
    std::lock_guard lock(mutex_);
    for (const auto& [address, block] : blocks_)
        memory_.free(block.physical);
    blocks_.clear();
}

}  // namespace nt::detail
