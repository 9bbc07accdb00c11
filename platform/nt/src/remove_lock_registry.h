#pragma once
// What the verifier knows about each remove lock: which tags hold it how often.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

namespace nt::detail {

struct RemoveLockTable {
    struct Record {
        std::map<const void*, long> holds;  // tag -> count
        long total = 0;
    };
    std::mutex mutex;
    std::map<std::uintptr_t, Record> locks;
};

// Reports locks inside [begin, begin + size) that still have holders, then forgets them.
void forgetRemoveLocksIn(std::uintptr_t begin, std::size_t size, const char* what);
// Reports every known lock with holders (driver unload) and forgets all of them.
void reportHeldRemoveLocks(const char* when);

}  // namespace nt::detail
