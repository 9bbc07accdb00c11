/*
 * Checks a virtual clock counted in nanoseconds, whose callbacks run once time reaches them. In
 * stepped mode the threads that advance the clock run the due events, ordered by time and, for
 * equal times, by scheduling; in paced mode a separate thread does it. An advance made inside a
 * callback of the same clock only moves time, and the enclosing advance then runs what has become
 * due. Later tests apply these rules to several threads, two clocks and wall time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/clock.h"

namespace sim {
namespace {

TEST(ClockTest, EventsRunInTimeOrderAndFifoForEqualTimes) {
    Clock clock;
    std::vector<std::string> order;
    clock.scheduleAt(300, [&] { order.push_back("c@300"); });
    clock.scheduleAt(100, [&] { order.push_back("a@100"); });
    clock.scheduleAt(100, [&] { order.push_back("b@100"); });
    clock.scheduleAt(301, [&] { order.push_back("late"); });

    // The target is inclusive: the event at 300 runs, while the one at 301 stays pending.
    clock.advanceTo(300);

    EXPECT_EQ(order, (std::vector<std::string>{"a@100", "b@100", "c@300"}));
    EXPECT_EQ(clock.now(), 300u);
    EXPECT_EQ(clock.nextEventTime(), 301u);
}

TEST(ClockTest, CallbackSeesItsOwnEventTime) {
    Clock clock;
    Nanos seen = 0;
    clock.scheduleAt(1234, [&] { seen = clock.now(); });
    // The clock stops at 1234 for the event before it goes on to 5000, so the callback does not
    // see the final time.
    clock.advanceBy(5000);
    EXPECT_EQ(seen, 1234u);
    EXPECT_EQ(clock.now(), 5000u);
}

TEST(ClockTest, NestedAdvanceMovesTimeButLeavesEventsToTheOuterLoop) {
    Clock clock;
    std::vector<std::string> order;
    Nanos seenByLater = 0;
    clock.scheduleAt(10, [&] {
        order.push_back("first begins");
        clock.advanceBy(100);  // a stall inside a callback
        order.push_back("first ends at " + std::to_string(clock.now()));
    });
    clock.scheduleAt(50, [&] {
        order.push_back("second");
        seenByLater = clock.now();
    });

    // The event at 10 stalls for 100, taking time to 110, past both the target and the event at
    // 50. The outer loop then runs that event late, at 110, and does not turn the clock back to
    // 20.
    clock.advanceTo(20);

    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends at 110", "second"}));
    EXPECT_EQ(seenByLater, 110u);
    EXPECT_EQ(clock.now(), 110u);
}

TEST(ClockTest, CancelledEventNeverRuns) {
    Clock clock;
    bool ran = false;
    const Clock::EventId id = clock.scheduleAt(100, [&] { ran = true; });
    EXPECT_TRUE(clock.cancel(id));
    // Only the first cancel finds the event; repeating it, or passing kNoEvent, returns false and
    // does no harm.
    EXPECT_FALSE(clock.cancel(id));
    EXPECT_FALSE(clock.cancel(Clock::kNoEvent));
    clock.advanceTo(1000);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock.nextEventTime(), Clock::kNever);
}

TEST(ClockTest, EventScheduledInThePastRunsAtTheNextAdvance) {
    Clock clock;
    clock.advanceTo(500);
    Nanos seen = 0;
    clock.scheduleAt(100, [&] { seen = clock.now(); });
    // An advance by zero still runs overdue events. Time stays at 500, because the clock does not
    // go back to the 100 that was asked for.
    clock.advanceBy(0);
    EXPECT_EQ(seen, 500u);
}

TEST(ClockTest, SteppedSleepAndConsumeAdvanceTheClock) {
    Clock clock;
    int fired = 0;
    clock.scheduleAt(700, [&] { ++fired; });
    clock.consume(250);
    EXPECT_EQ(clock.now(), 250u);
    clock.sleepUntil(1000);
    EXPECT_EQ(clock.now(), 1000u);
    EXPECT_EQ(fired, 1);
}

TEST(ClockTest, ConcurrentAdvancesRunEveryEventOnceInOrder) {
    Clock clock;
    constexpr int kEvents = 2000;
    // The callbacks push without a lock, which relies on the clock running one callback at a time
    // even when two threads advance it.
    std::vector<Nanos> runTimes;
    for (int i = 0; i < kEvents; ++i) {
        clock.scheduleAt(static_cast<Nanos>(i) * 7, [&] { runTimes.push_back(clock.now()); });
    }
    auto worker = [&] {
        for (int i = 0; i < 5000; ++i) clock.consume(3);
    };
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();
    // 2000 * 7 is 14000, already behind the 15000 each worker has spent, so this moves no time and
    // could only run leftover events.
    clock.advanceTo(static_cast<Nanos>(kEvents) * 7);

    ASSERT_EQ(runTimes.size(), static_cast<std::size_t>(kEvents));
    for (std::size_t i = 1; i < runTimes.size(); ++i) ASSERT_LE(runTimes[i - 1], runTimes[i]);
    // Busy time of two threads overlaps: each thread's 15000 ns passed, not necessarily the sum.
    EXPECT_GE(clock.now(), 15000u);
    EXPECT_LE(clock.now(), 30000u);
}

// One thread runs through many short busy periods while another keeps scheduling events just
// ahead of it: no event may be passed over, and none may run before its time.
TEST(ClockTest, EventsScheduledByAnotherThreadDuringBusyTimeAllRunOnTime) {
    Clock clock;
    constexpr int kEvents = 500;
    std::atomic<int> ran{0};
    std::atomic<int> early{0};
    std::atomic<bool> done{false};
    std::thread busy([&] {
        while (!done) clock.consume(10);
    });
    for (int i = 0; i < kEvents; ++i) {
        // The busy thread may pass `when` before the event is scheduled. The event then runs late,
        // which is allowed; only running early counts as an error.
        const Nanos when = clock.now() + 50;
        clock.scheduleAt(when, [&, when] {
            if (clock.now() < when) ++early;
            ++ran;
        });
        std::this_thread::yield();
    }
    // The busy thread is what moves the clock, so it must keep going until the last event's time
    // has passed and nothing is pending. The join then waits for a callback that may still be
    // finishing.
    const Nanos last = clock.now() + 50;
    while (clock.now() <= last || clock.pendingEventCount() > 0) std::this_thread::yield();
    done = true;
    busy.join();

    EXPECT_EQ(ran.load(), kEvents);
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(clock.pendingEventCount(), 0u);
}

TEST(ClockTest, AdvanceInsideACallbackOfAnotherClockLeavesEachClockItsOwnEvents) {
    Clock outer;
    Clock inner;
    std::vector<std::string> order;
    inner.scheduleAt(30, [&] { order.push_back("inner@" + std::to_string(inner.now())); });
    outer.scheduleAt(10, [&] {
        inner.advanceBy(100);  // runs inner's event here: this thread runs only outer's events
        outer.advanceBy(5);    // nested in outer: only moves time
        order.push_back("outer@" + std::to_string(outer.now()));
    });
    outer.scheduleAt(12, [&] { order.push_back("late outer@" + std::to_string(outer.now())); });

    // The target is 10, but the nested advance takes outer to 15, so the event at 12 becomes due
    // and runs in this same call.
    outer.advanceTo(10);

    EXPECT_EQ(order, (std::vector<std::string>{"inner@30", "outer@15", "late outer@15"}));
    EXPECT_EQ(inner.now(), 100u);
    EXPECT_EQ(outer.now(), 15u);
}

TEST(ClockTest, PacedModeRunsEventsOnThePacingThreadAndSleepWaits) {
    Clock clock;
    std::atomic<bool> ranOnOtherThread{false};
    const auto self = std::this_thread::get_id();
    clock.scheduleAt(5 * kNanosPerMilli, [&] { ranOnOtherThread = std::this_thread::get_id() != self; });

    clock.setMode(Clock::Mode::Paced, 1000.0);  // 1000 virtual seconds per wall second
    const auto wallStart = std::chrono::steady_clock::now();
    // In paced mode this call blocks until virtual time reaches 50 ms, by which time the event at
    // 5 ms has run.
    clock.sleepUntil(50 * kNanosPerMilli);
    const auto wallTaken = std::chrono::steady_clock::now() - wallStart;
    clock.setMode(Clock::Mode::Stepped);

    EXPECT_TRUE(ranOnOtherThread);
    EXPECT_GE(clock.now(), 50 * kNanosPerMilli);
    // 50 ms of virtual time at 1000x is 50 µs of wall time; allow for a slow machine.
    EXPECT_LT(wallTaken, std::chrono::seconds(2));
}

}  // namespace
}  // namespace sim
