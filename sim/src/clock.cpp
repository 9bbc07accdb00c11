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

}  // namespace

Clock::Clock() = default;

Clock::~Clock() {
    std::unique_lock lock(mutex_);
    stopPacerLocked(lock);
}

Nanos Clock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::EventId Clock::scheduleAt(Nanos when, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    const EventId id = nextId_++;
    events_.emplace(Key{when, id}, std::move(callback));
    eventTimes_.emplace(id, when);
    changed_.notify_all();
    return id;
}

Clock::EventId Clock::scheduleAfter(Nanos delay, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    const EventId id = nextId_++;
    const Nanos when = delay > kNever - now_ ? kNever : now_ + delay;
    events_.emplace(Key{when, id}, std::move(callback));
    eventTimes_.emplace(id, when);
    changed_.notify_all();
    return id;
}

bool Clock::cancel(EventId id) {
    std::lock_guard lock(mutex_);
    const auto found = eventTimes_.find(id);
    if (found == eventTimes_.end()) return false;
    events_.erase(Key{found->second, id});
    eventTimes_.erase(found);
    return true;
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
    std::unique_lock lock(mutex_);
    if (running_) {
        // Nested (from a callback) or concurrent with the thread running events: move time only;
        // the running loop picks up every event this passes.
        now_ = std::max(now_, when);
        changed_.notify_all();
        return;
    }
    runEventsUpTo(when, lock);
}

void Clock::advanceBy(Nanos delta) {
    std::unique_lock lock(mutex_);
    const Nanos target = delta > kNever - now_ ? kNever : now_ + delta;
    if (running_) {
        now_ = std::max(now_, target);
        changed_.notify_all();
        return;
    }
    runEventsUpTo(target, lock);
}

void Clock::runEventsUpTo(Nanos target, std::unique_lock<std::mutex>& lock) {
    running_ = true;
    runner_ = std::this_thread::get_id();
    struct Finish {
        Clock& clock;
        ~Finish() {
            clock.running_ = false;
            clock.runner_ = std::thread::id{};
            clock.changed_.notify_all();
        }
    } finish{*this};

    for (;;) {
        const Nanos limit = std::max(target, now_);
        if (events_.empty() || events_.begin()->first.when > limit) break;
        auto first = events_.begin();
        const Key key = first->first;
        std::function<void()> callback = std::move(first->second);
        events_.erase(first);
        eventTimes_.erase(key.id);
        now_ = std::max(now_, key.when);
        changed_.notify_all();
        lock.unlock();
        try {
            callback();
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
    }
    now_ = std::max(now_, target);
}

void Clock::consume(Nanos busy) {
    std::unique_lock lock(mutex_);
    if (mode_ == Mode::Stepped || std::this_thread::get_id() == runner_) {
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
    std::unique_lock lock(mutex_);
    if (mode_ == Mode::Stepped || std::this_thread::get_id() == runner_) {
        lock.unlock();
        advanceTo(when);
        return;
    }
    changed_.wait(lock, [&] { return now_ >= when || mode_ != Mode::Paced; });
    if (now_ < when) {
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
        changed_.notify_all();
        return;
    }
    anchorVirtual_ = now_;
    anchorWallNs_ = wallNanos();
    speed_ = speed;
    mode_ = Mode::Paced;
    changed_.notify_all();
    if (!pacer_.joinable()) {
        stopPacer_ = false;
        pacer_ = std::thread([this] { pacingLoop(); });
    }
}

Clock::Mode Clock::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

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
        if (target < now_) {
            // Someone advanced past the wall clock: follow from there.
            anchorVirtual_ = now_;
            anchorWallNs_ = wallNanos();
            target = now_;
        }
        if (running_) {
            now_ = std::max(now_, target);
            changed_.notify_all();
        } else if (target > now_ || (!events_.empty() && events_.begin()->first.when <= now_)) {
            runEventsUpTo(target, lock);
        }
        if (stopPacer_) break;
        // Sleep until the next event is due on the wall clock, or one tick.
        std::int64_t wait = kPacerTickWallNs;
        if (!events_.empty()) {
            const Nanos next = events_.begin()->first.when;
            const double untilNext =
                next > now_ ? static_cast<double>(next - now_) / speed_ : 0.0;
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
