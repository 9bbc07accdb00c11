#include "work_queues.h"

#include <algorithm>

#include "dispatcher.h"
#include "processor.h"
#include "verifier_checks.h"

namespace nt::detail {
namespace {

constexpr unsigned kThreadsPerQueue = 2;

}  // namespace

WorkQueues::WorkQueues()
{
    for (unsigned i = 0; i < kThreadsPerQueue; ++i) {
        threads_.emplace_back([this] { workerLoop(&critical_, &criticalAvailable_); });
        threads_.emplace_back([this] { workerLoop(&delayed_, &delayedAvailable_); });
    }
}

WorkQueues::~WorkQueues()
{
    stop();
}

bool WorkQueues::enqueue(WORK_QUEUE_TYPE queue, const void* identity, std::function<void()> run)
{
    {
        std::lock_guard lock(mutex_);
        auto queued = [&](const std::deque<Item>& q) {
            return std::any_of(q.begin(), q.end(), [&](const Item& item) { return item.identity == identity; });
        };
        if (identity != nullptr && (queued(critical_) || queued(delayed_)))
            return false;
        auto& target = (queue == DelayedWorkQueue) ? delayed_ : critical_;
        target.push_back(Item{identity, std::move(run)});
    }
    (queue == DelayedWorkQueue ? delayedAvailable_ : criticalAvailable_).notify_one();
    return true;
}

bool WorkQueues::remove(const void* identity)
{
    std::lock_guard lock(mutex_);
    for (auto* q : {&critical_, &delayed_}) {
        auto it = std::find_if(q->begin(), q->end(), [&](const Item& item) { return item.identity == identity; });
        if (it != q->end()) {
            q->erase(it);
            if (idleLocked())
                idle_.notify_all();
            return true;
        }
    }
    return false;
}

bool WorkQueues::isQueued(const void* identity) const
{
    std::lock_guard lock(mutex_);
    for (auto* q : {&critical_, &delayed_})
        for (const auto& item : *q)
            if (item.identity == identity)
                return true;
    return false;
}

std::vector<const void*> WorkQueues::queuedIn(std::uintptr_t begin, std::size_t size) const
{
    std::vector<const void*> found;
    std::lock_guard lock(mutex_);
    for (auto* q : {&critical_, &delayed_})
        for (const auto& item : *q) {
            auto address = reinterpret_cast<std::uintptr_t>(item.identity);
            if (item.identity != nullptr && address >= begin && address < begin + size)
                found.push_back(item.identity);
        }
    return found;
}

void WorkQueues::beginAsync()
{
    std::lock_guard lock(mutex_);
    ++asyncInFlight_;
}

void WorkQueues::endAsync()
{
    {
        std::lock_guard lock(mutex_);
        --asyncInFlight_;
        if (idleLocked())
            idle_.notify_all();
    }
    pokeWaiters();
}

void WorkQueues::noteWorkerBlocked(bool blocked)
{
    {
        std::lock_guard lock(mutex_);
        if (blocked)
            ++blockedWorkers_;
        else
            --blockedWorkers_;
    }
    pokeWaiters();
}

bool WorkQueues::busyLocked() const
{
    return !critical_.empty() || !delayed_.empty() || runningItems_ > blockedWorkers_ || asyncInFlight_ > 0;
}

bool WorkQueues::idleLocked() const
{
    return critical_.empty() && delayed_.empty() && runningItems_ == 0 && asyncInFlight_ == 0;
}

bool WorkQueues::busy() const
{
    std::lock_guard lock(mutex_);
    return busyLocked();
}

bool WorkQueues::idle() const
{
    std::lock_guard lock(mutex_);
    return idleLocked();
}

void WorkQueues::waitIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return idleLocked(); });
}

void WorkQueues::stop()
{
    {
        std::unique_lock lock(mutex_);
        if (threads_.empty())
            return;
        idle_.wait(lock, [&] { return idleLocked(); });
        stopping_ = true;
    }
    criticalAvailable_.notify_all();
    delayedAvailable_.notify_all();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
}

void WorkQueues::workerLoop(std::deque<Item>* queue, std::condition_variable* available)
{
    Processor& processor = currentProcessor();
    processor.isWorker = true;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            available->wait(lock, [&] { return stopping_ || !queue->empty(); });
            if (queue->empty())
                return;
            item = std::move(queue->front());
            queue->pop_front();
            ++runningItems_;
        }
        if (startGate_)
            startGate_();
        item.run();
        if (processor.irql != PASSIVE_LEVEL) {
            Verifier::report(FindingKind::IrqlViolation, "work item returned at IRQL " + std::to_string(processor.irql));
            processor.irql = PASSIVE_LEVEL;
        }
        if (!processor.heldSpinLocks.empty()) {
            Verifier::report(FindingKind::SpinLockMisuse, "work item returned holding a spin lock");
            processor.heldSpinLocks.clear();
        }
        {
            std::lock_guard lock(mutex_);
            --runningItems_;
            if (idleLocked())
                idle_.notify_all();
        }
        pokeWaiters();
    }
}

}  // namespace nt::detail
