#pragma once
// Virtual time of the simulated machine, and the event scheduler every device model runs on.
//
// Time is counted in nanoseconds from power-on. Two modes:
//  - Stepped: time moves only when a thread advances it (advanceTo/advanceBy, or consume/sleepUntil,
//    which advance the clock themselves). Runs are fully deterministic.
//  - Paced: a pacing thread owned by the clock follows the wall clock (times a speed factor) and
//    runs the events as their time comes; consume/sleepUntil then wait instead of advancing.
//
// Threading contract:
//  - Every member is thread-safe.
//  - Event callbacks run on the thread that is advancing the clock, one at a time, in time order
//    (FIFO for equal times), with no clock lock held: a callback may schedule, cancel, read now()
//    or advance the clock.
//  - Only one thread runs events at a time. An advance made from inside a callback, or by another
//    thread while events are being run, only moves now() forward; the events it passes are run by
//    the thread already running events, still in time order. Such an advance never blocks.
//  - A callback sees now() at least at its own event time (later if a nested advance moved it on).
//
// Cost: now() is one atomic load. In stepped mode an advance that passes no pending event while
// no thread runs events (every port cycle and short stall of a busy driver) is one atomic
// compare-and-swap; only an advance that reaches an event, or meets a thread running events,
// takes the lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace sim {

using Nanos = std::uint64_t;

inline constexpr Nanos kNanosPerMicro = 1'000;
inline constexpr Nanos kNanosPerMilli = 1'000'000;
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;

class Clock {
public:
    using EventId = std::uint64_t;
    // Never returned by scheduleAt; cancel(kNoEvent) is a harmless no-op.
    static constexpr EventId kNoEvent = 0;

    enum class Mode { Stepped, Paced };

    Clock();
    ~Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    Nanos now() const { return now_.load(std::memory_order_acquire); }

    // Runs `callback` once when time reaches `when`. A time already past runs at the next advance
    // (at the then current time). Returns an id for cancel().
    EventId scheduleAt(Nanos when, std::function<void()> callback);
    EventId scheduleAfter(Nanos delay, std::function<void()> callback);
    // Removes a pending event. Returns false if it already ran, was cancelled or never existed.
    bool cancel(EventId id);
    // Time of the earliest pending event, or kNever when none is pending.
    static constexpr Nanos kNever = ~Nanos{0};
    Nanos nextEventTime() const;
    // Blocks while another thread runs events (returns at once on that thread itself). A
    // thread that is about to move time by its own accesses waits here so that it never
    // raises `now` under events another thread has not run yet.
    void waitWhileRunningElsewhere();
    std::size_t pendingEventCount() const;

    // Moves time forward to `when` (never backwards) and runs every event due by then.
    // In paced mode this is the pacing thread's tool; other threads should use sleepUntil.
    void advanceTo(Nanos when);
    void advanceBy(Nanos delta);

    // Busy time of the calling thread (a port cycle, a stall). Stepped: advances the clock by
    // `busy` (busy times of threads running at once overlap, they do not add up). Paced: the
    // caller waits until that much wall time, scaled by the speed, has passed; now() follows at
    // the pacing thread's next step (at most half a millisecond of wall time later).
    void consume(Nanos busy);
    // Stepped: advances the clock to `when`. Paced: blocks until the pacing thread passes `when`.
    void sleepUntil(Nanos when);

    // Switching to Paced starts the pacing thread at the current virtual time; switching back to
    // Stepped stops it (waiting for it to finish any callback it is running). `speed` is virtual
    // nanoseconds per wall nanosecond (2.0 runs twice as fast as real time).
    void setMode(Mode mode, double speed = 1.0);
    Mode mode() const;

private:
    struct Key {
        Nanos when;
        EventId id;  // ids grow monotonically, so equal times run in scheduling order
        bool operator<(const Key& other) const {
            return when != other.when ? when < other.when : id < other.id;
        }
    };

    // Moves now() to targetOf(now()) without the lock when that is allowed (see the cost note
    // above). Returns false when the caller must take the locked path instead.
    template <typename TargetOf>
    bool advanceWithoutLock(TargetOf targetOf);
    // Raises now() to `when` if it is earlier; never moves it back.
    void raiseNow(Nanos when);
    // Recomputes fastLimit_ after events_, running_ or mode_ changed (lock held).
    void refreshFastLimitLocked();
    // Wakes the waiters that watch time move (paced mode only; lock held).
    void notifyTimeWatchersLocked();
    void runEventsUpTo(Nanos target, std::unique_lock<std::mutex>& lock);
    Nanos pacedVirtualNowLocked() const;
    void pacingLoop();
    void stopPacerLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // now_ moved, events changed or mode changed
    // Written under the lock, and without it by the lock-free advances; it only ever grows.
    std::atomic<Nanos> now_{0};
    // An advance to a time below this may skip the lock: the earliest pending event's time in
    // stepped mode while no thread runs events, else 0. Written under the lock.
    std::atomic<Nanos> fastLimit_{kNever};
    EventId nextId_ = 1;
    std::map<Key, std::function<void()>> events_;
    std::unordered_map<EventId, Nanos> eventTimes_;
    // A thread is running events (the thread itself knows it through a thread-local mark).
    bool running_ = false;

    std::atomic<Mode> mode_{Mode::Stepped};
    double speed_ = 1.0;
    // Paced mapping: virtual = anchorVirtual_ + (wall - anchorWall_) * speed_.
    std::int64_t anchorWallNs_ = 0;
    Nanos anchorVirtual_ = 0;
    bool stopPacer_ = false;
    std::thread pacer_;
};

}  // namespace sim
