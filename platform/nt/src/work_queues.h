#pragma once
// System worker threads: a critical and a delayed queue, each served by its own threads at
// PASSIVE_LEVEL. Also counts the kernel's own asynchronous requests so that waitIdle and
// stepped-clock waits know when nothing runs any more.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ntddk.h"

namespace nt::detail {

class WorkQueues {
public:
    WorkQueues();
    ~WorkQueues();
    WorkQueues(const WorkQueues&) = delete;
    WorkQueues& operator=(const WorkQueues&) = delete;

    // identity names the queued object (an IO_WORKITEM, a WORK_QUEUE_ITEM) so double
    // queueing and frees of queued items can be found. False when it is already queued.
    bool enqueue(WORK_QUEUE_TYPE queue, const void* identity, std::function<void()> run);
    // Removes a queued item; false when it is not queued.
    bool remove(const void* identity);
    bool isQueued(const void* identity) const;
    // Identities queued inside [begin, begin + size).
    std::vector<const void*> queuedIn(std::uintptr_t begin, std::size_t size) const;

    // Asynchronous kernel requests in flight (completed by a worker later).
    void beginAsync();
    void endAsync();

    // A worker thread inside a blocking wait does not count as running.
    void noteWorkerBlocked(bool blocked);

    // Something is queued, runs (other than inside a blocking wait) or is in flight: time
    // should not be stepped past it yet.
    bool busy() const;
    // Blocks until nothing is queued, no item runs (blocked or not) and nothing is in
    // flight. Must not be called from a worker thread.
    void waitIdle();
    bool idle() const;
    // Called by a worker before it runs each item (the kernel makes stepped-clock workers wait
    // here until no other thread is running the clock's events). Set before work is queued.
    void setStartGate(std::function<void()> gate) { startGate_ = std::move(gate); }
    // Drains, then stops and joins the threads. Idempotent.
    void stop();

private:
    struct Item {
        const void* identity;
        std::function<void()> run;
    };

    void workerLoop(std::deque<Item>* queue, std::condition_variable* available);
    std::function<void()> startGate_;
    bool busyLocked() const;
    bool idleLocked() const;

    mutable std::mutex mutex_;
    // One per queue: an item wakes one thread of its own queue, not every worker.
    std::condition_variable criticalAvailable_;
    std::condition_variable delayedAvailable_;
    std::condition_variable idle_;
    std::deque<Item> critical_;
    std::deque<Item> delayed_;
    unsigned runningItems_ = 0;
    unsigned blockedWorkers_ = 0;
    unsigned asyncInFlight_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace nt::detail
