// Virtual clock and event scheduler. See clock.h for the threading contract.
#include "sim/clock.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace sim {
namespace {

std::int64_t wallNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The pacing thread wakes at least this often (wall time) so now() moves smoothly.
constexpr std::int64_t kPacerTickWallNs = 500'000;
// Waits shorter than this (wall time) spin instead of sleeping: a sleep overshoots by far more.
constexpr std::int64_t kSpinLimitWallNs = 50'000;

// The clock whose events the calling thread is running right now (innermost), if any. Lets an
// advance from inside a callback know it is nested without taking the lock.
thread_local const Clock* tlRunningClock = nullptr;

Nanos saturatingAdd(Nanos base, Nanos delta) {
    return delta > Clock::kNever - base ? Clock::kNever : base + delta;
}

}  // namespace

Clock::Clock() = default;

Clock::~Clock() {
    std::unique_lock lock(mutex_);
    stopPacerLocked(lock);
}

void Clock::raiseNow(Nanos when) {
    Nanos current = now_.load(std::memory_order_relaxed);
    while (current < when && !now_.compare_exchange_weak(current, when)) {
    }
}

void Clock::notifyTimeWatchersLocked() {
    // Only paced waiters (the pacing thread, sleepUntil) watch time move and events change. On a
    // stepped clock the one waiter is a work item waiting for a run of events to end, woken when
    // it ends: waking it at every event would only switch threads back and forth.
    if (mode_.load(std::memory_order_relaxed) == Mode::Paced) changed_.notify_all();
}

void Clock::refreshFastLimitLocked() {
    Nanos limit = 0;
    if (!running_ && mode_.load(std::memory_order_relaxed) == Mode::Stepped) {
        limit = events_.empty() ? kNever : events_.begin()->first.when;
    }
    fastLimit_.store(limit);
}

template <typename TargetOf>
bool Clock::advanceWithoutLock(TargetOf targetOf) {
    // Paced mode keeps the locked path: its waiters are woken through the condition variable.
    if (mode_.load(std::memory_order_relaxed) != Mode::Stepped) return false;
    Nanos current = now_.load(std::memory_order_relaxed);
    if (tlRunningClock == this) {
        // Nested in one of our callbacks: only time moves; the loop below us runs what it passes
        // once the callback returns.
        Nanos wanted = 0;
        do {
            wanted = std::max(current, targetOf(current));
        } while (wanted > current && !now_.compare_exchange_weak(current, wanted));
        return true;
    }
    Nanos wanted = 0;
    do {
        wanted = std::max(current, targetOf(current));
        if (wanted >= fastLimit_.load()) return false;
    } while (!now_.compare_exchange_weak(current, wanted));
    // Read again after the store: an event scheduled, or a run begun by another thread, since
    // the first look must not be skipped. A runner that started meanwhile either saw the new
    // time (and runs what it passes) or will be seen holding the lock below.
    if (wanted < fastLimit_.load()) return true;
    std::unique_lock lock(mutex_);
    if (!running_) runEventsUpTo(wanted, lock);
    return true;
}

Clock::EventId Clock::scheduleAt(Nanos when, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    const EventId id = nextId_++;
    events_.emplace(Key{when, id}, std::move(callback));
    eventTimes_.emplace(id, when);
    refreshFastLimitLocked();
    notifyTimeWatchersLocked();
    return id;
}

Clock::EventId Clock::scheduleAfter(Nanos delay, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    const EventId id = nextId_++;
    const Nanos when = saturatingAdd(now(), delay);
    events_.emplace(Key{when, id}, std::move(callback));
    eventTimes_.emplace(id, when);
    refreshFastLimitLocked();
    notifyTimeWatchersLocked();
    return id;
}

bool Clock::cancel(EventId id) {
    if (id == kNoEvent) return false;
    std::lock_guard lock(mutex_);
    const auto found = eventTimes_.find(id);
    if (found == eventTimes_.end()) return false;
    events_.erase(Key{found->second, id});
    eventTimes_.erase(found);
    refreshFastLimitLocked();
    return true;
}

void Clock::waitWhileRunningElsewhere() {
    if (tlRunningClock == this) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !running_; });
}

Nanos Clock::nextEventTime() const {
    std::lock_guard lock(mutex_);
    return events_.empty() ? kNever : events_.begin()->first.when;
}

std::size_t Clock::pendingEventCount() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

void Clock::advanceTo(Nanos when) {
    if (advanceWithoutLock([when](Nanos) { return when; })) return;
    std::unique_lock lock(mutex_);
    if (running_) {
        // Nested (from a callback) or concurrent with the thread running events: move time only;
        // the running loop picks up every event this passes.
        raiseNow(when);
        notifyTimeWatchersLocked();
        return;
    }
    runEventsUpTo(when, lock);
}

void Clock::advanceBy(Nanos delta) {
    if (advanceWithoutLock([delta](Nanos current) { return saturatingAdd(current, delta); })) return;
    std::unique_lock lock(mutex_);
    const Nanos target = saturatingAdd(now(), delta);
    if (running_) {
        raiseNow(target);
        notifyTimeWatchersLocked();
        return;
    }
    runEventsUpTo(target, lock);
}

void Clock::runEventsUpTo(Nanos target, std::unique_lock<std::mutex>& lock) {
    running_ = true;
    refreshFastLimitLocked();
    const Clock* const outerRunning = tlRunningClock;
    tlRunningClock = this;
    struct Finish {
        Clock& clock;
        const Clock* outer;
        ~Finish() {
            tlRunningClock = outer;
            clock.running_ = false;
            clock.refreshFastLimitLocked();
            clock.changed_.notify_all();
        }
    } finish{*this, outerRunning};

    for (;;) {
        const Nanos limit = std::max(target, now());
        if (events_.empty() || events_.begin()->first.when > limit) break;
        auto first = events_.begin();
        const Key key = first->first;
        std::function<void()> callback = std::move(first->second);
        events_.erase(first);
        eventTimes_.erase(key.id);
        raiseNow(key.when);
        notifyTimeWatchersLocked();
        lock.unlock();
        try {
            callback();
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
    }
    raiseNow(target);
}

void Clock::consume(Nanos busy) {
    if (mode_.load(std::memory_order_relaxed) == Mode::Stepped || tlRunningClock == this) {
        advanceBy(busy);
        return;
    }
    std::unique_lock lock(mutex_);
    if (mode_ == Mode::Stepped) {
        lock.unlock();
        advanceBy(busy);
        return;
    }
    // Paced: the caller is busy for `busy` of virtual time, which passes on the wall clock.
    const double wallNs = static_cast<double>(busy) / speed_;
    lock.unlock();
    const std::int64_t deadline = wallNanos() + static_cast<std::int64_t>(wallNs);
    if (wallNs < static_cast<double>(kSpinLimitWallNs)) {
        while (wallNanos() < deadline) std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - wallNanos()));
    }
}

void Clock::sleepUntil(Nanos when) {
    if (mode_.load(std::memory_order_relaxed) == Mode::Stepped || tlRunningClock == this) {
        advanceTo(when);
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return now() >= when || mode_ != Mode::Paced; });
    if (now() < when) {
        // Switched back to stepped while waiting: advance the rest ourselves.
        lock.unlock();
        advanceTo(when);
    }
}

Nanos Clock::pacedVirtualNowLocked() const {
    const double elapsedWall = static_cast<double>(wallNanos() - anchorWallNs_);
    if (elapsedWall <= 0) return anchorVirtual_;
    return anchorVirtual_ + static_cast<Nanos>(elapsedWall * speed_);
}

void Clock::setMode(Mode mode, double speed) {
    if (speed <= 0) throw std::invalid_argument("clock speed must be positive");
    std::unique_lock lock(mutex_);
    if (pacer_.joinable() && std::this_thread::get_id() == pacer_.get_id()) {
        throw std::logic_error("clock mode changed from inside an event callback");
    }
    if (mode == Mode::Stepped) {
        stopPacerLocked(lock);
        mode_ = Mode::Stepped;
        refreshFastLimitLocked();
        changed_.notify_all();
        return;
    }
    anchorVirtual_ = now();
    anchorWallNs_ = wallNanos();
    speed_ = speed;
    mode_ = Mode::Paced;
    refreshFastLimitLocked();
    changed_.notify_all();
    if (!pacer_.joinable()) {
        stopPacer_ = false;
        pacer_ = std::thread([this] { pacingLoop(); });
    }
}

Clock::Mode Clock::mode() const { return mode_.load(); }

void Clock::stopPacerLocked(std::unique_lock<std::mutex>& lock) {
    if (!pacer_.joinable()) return;
    stopPacer_ = true;
    changed_.notify_all();
    std::thread pacer = std::move(pacer_);
    lock.unlock();
    pacer.join();
    lock.lock();
}

void Clock::pacingLoop() {
    std::unique_lock lock(mutex_);
    while (!stopPacer_) {
        Nanos target = pacedVirtualNowLocked();
        if (target < now()) {
            // Someone advanced past the wall clock: follow from there.
            anchorVirtual_ = now();
            anchorWallNs_ = wallNanos();
            target = now();
        }
        if (running_) {
            raiseNow(target);
            changed_.notify_all();
        } else if (target > now() || (!events_.empty() && events_.begin()->first.when <= now())) {
            runEventsUpTo(target, lock);
        }
        if (stopPacer_) break;
        // Sleep until the next event is due on the wall clock, or one tick.
        std::int64_t wait = kPacerTickWallNs;
        if (!events_.empty()) {
            const Nanos next = events_.begin()->first.when;
            const Nanos current = now();
            const double untilNext =
                next > current ? static_cast<double>(next - current) / speed_ : 0.0;
            wait = std::min<std::int64_t>(wait, static_cast<std::int64_t>(untilNext));
        }
        if (wait <= 0) {
            // Due now: run it next round, unless another thread is running events (then wait
            // for it to finish instead of spinning).
            if (running_) changed_.wait_for(lock, std::chrono::nanoseconds(kPacerTickWallNs));
            continue;
        }
        changed_.wait_for(lock, std::chrono::nanoseconds(wait));
    }
}

}  // namespace sim
