#include "pool_tracker.h"

#include <cstring>

namespace nt::detail {
namespace {

constexpr std::size_t kQuarantineBlocks = 4096;
// Fresh pool is not zeroed on Windows; a fill pattern makes reliance on zeroes visible.
constexpr std::uint8_t kFreshFill = 0xA5;
constexpr std::uint8_t kFreedFill = 0xDD;

}  // namespace

PVOID PoolTracker::allocate(POOL_TYPE type, SIZE_T size, ULONG tag)
{
    std::lock_guard lock(mutex_);
    if (failCount_ > 0) {
        if (failSkip_ > 0) {
            --failSkip_;
        } else {
            --failCount_;
            return nullptr;
        }
    }
    std::size_t bytes = size == 0 ? 1 : size;
    auto storage = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bytes]);
    std::memset(storage.get(), kFreshFill, bytes);
    auto address = reinterpret_cast<std::uintptr_t>(storage.get());
    quarantined_.erase(address);
    live_.emplace(address, Storage{Block{size, tag, type}, std::move(storage)});
    return reinterpret_cast<PVOID>(address);
}

PoolTracker::FreeResult PoolTracker::free(PVOID p, Block& block)
{
    auto address = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard lock(mutex_);
    auto it = live_.find(address);
    if (it == live_.end())
        return quarantined_.count(address) != 0 ? FreeResult::DoubleFree : FreeResult::NotPool;
    block = it->second.block;
    std::memset(it->second.bytes.get(), kFreedFill, block.size == 0 ? 1 : block.size);
    quarantine_.emplace_back(address, std::move(it->second.bytes));
    quarantined_.insert(address);
    live_.erase(it);
    if (quarantine_.size() > kQuarantineBlocks) {
        quarantined_.erase(quarantine_.front().first);
        quarantine_.pop_front();
    }
    return FreeResult::Freed;
}

bool PoolTracker::lookup(PVOID p, Block& block) const
{
    std::lock_guard lock(mutex_);
    auto it = live_.find(reinterpret_cast<std::uintptr_t>(p));
    if (it == live_.end())
        return false;
    block = it->second.block;
    return true;
}

void PoolTracker::failAllocations(unsigned skip, unsigned count)
{
    std::lock_guard lock(mutex_);
    failSkip_ = skip;
    failCount_ = count;
}

PoolTagUsage PoolTracker::usage(ULONG tag) const
{
    std::lock_guard lock(mutex_);
    PoolTagUsage usage;
    for (const auto& [address, storage] : live_)
        if (storage.block.tag == tag) {
            ++usage.blocks;
            usage.bytes += storage.block.size;
        }
    return usage;
}

std::map<ULONG, PoolTagUsage> PoolTracker::usageByTag() const
{
    std::lock_guard lock(mutex_);
    std::map<ULONG, PoolTagUsage> byTag;
    for (const auto& [address, storage] : live_) {
        auto& usage = byTag[storage.block.tag];
        ++usage.blocks;
        usage.bytes += storage.block.size;
    }
    return byTag;
}

std::size_t PoolTracker::outstanding() const
{
    std::lock_guard lock(mutex_);
    return live_.size();
}

void PoolTracker::releaseAll()
{
    std::lock_guard lock(mutex_);
    live_.clear();
    quarantine_.clear();
    quarantined_.clear();
}

}  // namespace nt::detail
