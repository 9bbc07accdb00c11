#include "handle_table.h"

#include <functional>

namespace nt::detail {
namespace {

constexpr std::uintptr_t kHandleStep = 4;

}  // namespace

HANDLE HandleTable::insert(const Entry& entry)
{
    std::lock_guard lock(mutex_);
    std::uintptr_t value = next_;
    next_ += kHandleStep;
    entries_[value] = entry;
    return reinterpret_cast<HANDLE>(value);
}

bool HandleTable::lookup(HANDLE handle, Entry& entry) const
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == entries_.end())
        return false;
    entry = it->second;
    return true;
}

bool HandleTable::close(HANDLE handle, Entry& entry)
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == entries_.end())
        return false;
    entry = it->second;
    entries_.erase(it);
    return true;
}

std::size_t HandleTable::count(Kind kind) const
{
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [value, entry] : entries_)
        if (entry.kind == kind)
            ++n;
    return n;
}

std::vector<std::pair<HANDLE, HandleTable::Entry>> HandleTable::all() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<HANDLE, Entry>> result;
    for (const auto& [value, entry] : entries_)
        result.emplace_back(reinterpret_cast<HANDLE>(value), entry);
    return result;
}

void ObjectManager::add(PVOID object, POBJECT_TYPE type, LONG references, std::function<void()> onLastReference)
{
    std::lock_guard lock(mutex_);
    records_[object] = Record{type, references, std::move(onLastReference)};
}

bool ObjectManager::reference(PVOID object)
{
    std::lock_guard lock(mutex_);
    auto it = records_.find(object);
    if (it == records_.end())
        return false;
    ++it->second.references;
    return true;
}

ObjectManager::Release ObjectManager::dereference(PVOID object)
{
    std::function<void()> onLast;
    {
        std::lock_guard lock(mutex_);
        auto it = records_.find(object);
        if (it == records_.end())
            return Release::Unknown;
        if (--it->second.references > 0)
            return Release::Dropped;
        onLast = std::move(it->second.onLastReference);
        records_.erase(it);
    }
    if (onLast)
        onLast();
    return Release::Last;
}

bool ObjectManager::typeOf(PVOID object, POBJECT_TYPE& type) const
{
    std::lock_guard lock(mutex_);
    auto it = records_.find(object);
    if (it == records_.end())
        return false;
    type = it->second.type;
    return true;
}

void ObjectManager::clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

void ProbeFailures::add(const void* start, std::size_t length)
{
    std::lock_guard lock(mutex_);
    ranges_.emplace_back(reinterpret_cast<std::uintptr_t>(start), length);
}

bool ProbeFailures::refused(std::uintptr_t begin, std::size_t length) const
{
    std::lock_guard lock(mutex_);
    for (auto [start, size] : ranges_)
        if (begin < start + size && start < begin + length)
            return true;
    return false;
}

}  // namespace nt::detail
