#pragma once
// A recursive lock for a device model's state: the thread holding it may take it again (a
// register handler that calls back into the model), other threads wait.
//
// It does what std::recursive_mutex does, for less on the path every guest access takes: a
// re-entry costs no atomic read-modify-write, and the first entry is one plain mutex lock.
//
// Threading: lock/unlock from any thread; unlock only by the holder, once per lock.

#include <atomic>
#include <mutex>
#include <thread>

namespace sim {

class RecursiveLock {
public:
    void lock() {
        const std::thread::id self = std::this_thread::get_id();
        // Only the holder ever stores its own id here, so seeing it means we hold the lock.
        if (owner_.load(std::memory_order_relaxed) != self) {
            mutex_.lock();
            owner_.store(self, std::memory_order_relaxed);
        }
        ++depth_;
    }

    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;  // touched only by the holder
};

}  // namespace sim
