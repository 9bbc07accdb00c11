#pragma once
// A value read often from any thread and replaced rarely (a device's attached listeners): readers
// take no lock and copy nothing, they get a reference to an immutable version.
//
// Every version stays alive until the Published itself goes, so a reader still using an older
// one is never left with freed memory. Replacements copy the whole value: meant for a handful
// of changes while a model is put together, not for state that changes as the guest runs.
//
// Threading: current() from any thread; update() from any thread (serialised inside).

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

template <typename T>
class Published {
public:
    explicit Published(T initial) { install(std::make_unique<const T>(std::move(initial))); }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    // The version in force; valid for the life of this object.
    const T& current() const { return *current_.load(std::memory_order_acquire); }

    // Publishes a copy of the current version as changed by `edit(T&)`.
    template <typename Edit>
    void update(Edit&& edit) {
        std::lock_guard lock(mutex_);
        auto next = std::make_unique<T>(*current_.load(std::memory_order_relaxed));
        edit(*next);
        install(std::move(next));
    }

private:
    void install(std::unique_ptr<const T> version) {
        current_.store(version.get(), std::memory_order_release);
        versions_.push_back(std::move(version));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<const T>> versions_;
    std::atomic<const T*> current_{nullptr};
};

}  // namespace sim
