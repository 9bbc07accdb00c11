#pragma once
// The object bag behind KSOBJECT_BAG: items that die with the KS object owning the bag.
//
// An item may be added more than once; each addition counts one reference and the item leaves
// the bag when the last one is removed. Emptying the bag runs every item's free callback once,
// newest item first, so an object added after the one it points to is released before it.
//
// Threading: all members may be called from any thread at PASSIVE_LEVEL. Free callbacks run on
// the calling thread with no bag lock held, so a callback may use the bag again.

#include <ks.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace ks::detail {

class ObjectBag {
public:
    ObjectBag() = default;
    ~ObjectBag();
    ObjectBag(const ObjectBag&) = delete;
    ObjectBag& operator=(const ObjectBag&) = delete;

    static ObjectBag* fromHandle(KSOBJECT_BAG bag) { return static_cast<ObjectBag*>(bag); }
    KSOBJECT_BAG handle() { return this; }

    NTSTATUS add(PVOID item, PFNKSFREE free);
    // References left after removing one; 0 when the item was the last or not in the bag.
    ULONG remove(PVOID item, bool freeItem);
    // Releases every item (free callbacks run) and leaves the bag empty.
    void empty();

    bool contains(PVOID item) const;
    std::size_t size() const;

private:
    struct Entry {
        PVOID item;
        PFNKSFREE free;
        ULONG references;
    };
    static void release(const Entry& entry);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;  // in order of first addition
};

}  // namespace ks::detail
