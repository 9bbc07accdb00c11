#pragma once
// Pool blocks with their tags. Freed blocks stay in quarantine for a while so that their
// addresses are not handed out again at once: a second free of the same address is then
// recognised as a double free instead of freeing someone else's block.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "nt/kernel.h"

namespace nt::detail {

class PoolTracker {
public:
    struct Block {
        std::size_t size;
        ULONG tag;
        POOL_TYPE type;
    };
    enum class FreeResult { Freed, DoubleFree, NotPool };

    // nullptr when an injected failure is due.
    PVOID allocate(POOL_TYPE type, SIZE_T size, ULONG tag);
    // On Freed, block describes what was freed (its memory is already poisoned).
    FreeResult free(PVOID p, Block& block);
    bool lookup(PVOID p, Block& block) const;

    void failAllocations(unsigned skip, unsigned count);

    PoolTagUsage usage(ULONG tag) const;
    std::map<ULONG, PoolTagUsage> usageByTag() const;
    std::size_t outstanding() const;
    // Releases every block (kernel teardown).
    void releaseAll();

private:
    struct Storage {
        Block block;
        std::unique_ptr<std::uint8_t[]> bytes;
    };

    mutable std::mutex mutex_;
    std::map<std::uintptr_t, Storage> live_;
    std::deque<std::pair<std::uintptr_t, std::unique_ptr<std::uint8_t[]>>> quarantine_;
    std::set<std::uintptr_t> quarantined_;
    unsigned failSkip_ = 0;
    unsigned failCount_ = 0;
};

}  // namespace nt::detail
