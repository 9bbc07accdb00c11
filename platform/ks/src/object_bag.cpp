#include "object_bag.h"

#include <algorithm>

namespace ks::detail {

ObjectBag::~ObjectBag() { empty(); }

NTSTATUS ObjectBag::add(PVOID item, PFNKSFREE free) {
    if (item == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [item](const Entry& e) { return e.item == item; });
    if (found != entries_.end()) {
        ++found->references;
        return STATUS_SUCCESS;
    }
    try {
        entries_.push_back(Entry{item, free, 1});
    } catch (const std::bad_alloc&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

ULONG ObjectBag::remove(PVOID item, bool freeItem) {
    Entry removed{};
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [item](const Entry& e) { return e.item == item; });
        if (found == entries_.end()) {
            return 0;
        }
        if (--found->references > 0) {
            return found->references;
        }
        removed = *found;
        entries_.erase(found);
    }
    if (freeItem) {
        release(removed);
    }
    return 0;
}

void ObjectBag::empty() {
    for (;;) {
        Entry newest{};
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty()) {
                return;
            }
            newest = entries_.back();
            entries_.pop_back();
        }
        release(newest);
    }
}

bool ObjectBag::contains(PVOID item) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [item](const Entry& e) { return e.item == item; });
}

std::size_t ObjectBag::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ObjectBag::release(const Entry& entry) {
    if (entry.free != nullptr) {
        entry.free(entry.item);
    } else {
        ExFreePool(entry.item);
    }
}

}  // namespace ks::detail
