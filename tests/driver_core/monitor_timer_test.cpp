// The periodic monitor: first due 2 s after the hardware became ready, then every 50 ms, each
// tick running the board's poll in a work item; every 11th poll checks the clock, which makes
// the ticks countable.
#include "machine_fixture.h"

#include "ks/pnp_manager.h"
#include "sim/boards/board.h"
#include "sim/envy24_family.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;
using sim::kNanosPerMilli;

TEST(MonitorTimer, FirstClockCheckAfterTwoSecondsAndTenPeriods)
{
    auto pc = Boot(BoardModel::Kestrel);
    CEnvy24Hardware* hardware = pc->adapter(0)->Hardware();
    ASSERT_NE(hardware, nullptr);
    ASSERT_EQ(hardware->ClockCheckCount(), 0u);

    // Ticks fall at 2000, 2050, ... ms after arming; the 11th, at 2500 ms, checks the clock.
    pc->runFor(2460 * kNanosPerMilli);
    EXPECT_EQ(hardware->ClockCheckCount(), 0u);
    pc->runFor(80 * kNanosPerMilli);
    EXPECT_EQ(hardware->ClockCheckCount(), 1u);
    EXPECT_EQ(hardware->MeasuredRate(), 44100u);
    pc->runFor(550 * kNanosPerMilli);
    EXPECT_EQ(hardware->ClockCheckCount(), 2u);
}

TEST(MonitorTimer, StopDisarmsTheTimerAndAStartArmsItAgain)
{
    auto pc = Boot(BoardModel::Kestrel);
    PDEVICE_OBJECT pdo = pc->board(0).pdo;
    CAdapter* adapter = pc->adapter(0);
    ASSERT_EQ(pc->pnpManager().stopDevice(pdo), STATUS_SUCCESS);
    CEnvy24Hardware* stopped = adapter->Hardware();
    pc->runFor(3000 * kNanosPerMilli);
    EXPECT_EQ(stopped->ClockCheckCount(), 0u);

    ASSERT_EQ(pc->pnpManager().start(pdo, pc->resources(0)), STATUS_SUCCESS);
    pc->runFor(2540 * kNanosPerMilli);
    EXPECT_EQ(adapter->Hardware()->ClockCheckCount(), 1u);
    EXPECT_EQ(stopped->ClockCheckCount(), 0u);
}

// Orvik Tarn on a word clock: the 11th poll (2.5 s after start) measures the clock for 21 ms.
// 11 ms into that measurement, on the polling thread, 200 ms more pass, so the ticks at 2550 to
// 2700 ms fall while the first poll still runs. Those ticks start no second poll beside it: by
// 3000 ms the polls are those of ticks 0-10 and 15-20.
TEST(MonitorTimer, TicksDuringARunningPollStartNoSecondPoll)
{
    auto pc = Boot(BoardModel::Tarn);
    const sim::Nanos armed = pc->clock().now();
    CEnvy24Hardware* hardware = pc->adapter(0)->Hardware();
    ASSERT_TRUE(pc->simBoard(0).setExternalClock(sim::boards::ExternalSource::WordClock, 48000));
    ASSERT_EQ(hardware->SetClockSource(2), STATUS_SUCCESS);

    std::uint32_t controlInsidePoll = 0;
    pc->clock().scheduleAt(armed + 2511 * kNanosPerMilli, [&] {
        controlInsidePoll = pc->controller(0).multiTrackRegister(0x18);
        pc->clock().advanceBy(200 * kNanosPerMilli);
    });
    pc->runFor(3010 * kNanosPerMilli - (pc->clock().now() - armed));
    ASSERT_EQ(controlInsidePoll, 0x04u) << "the capture engine measured alone when the time passed";
    EXPECT_EQ(hardware->ClockCheckCount(), 1u);
    EXPECT_EQ(hardware->PollCount(), 17u);
}

TEST(MonitorTimer, SleepingBoardIsNotPolled)
{
    auto pc = Boot(BoardModel::Kestrel);
    CEnvy24Hardware* hardware = pc->adapter(0)->Hardware();
    ASSERT_TRUE(NT_SUCCESS(pc->pnp(machine::PnpAction::Sleep, 0)));
    pc->runFor(3000 * kNanosPerMilli);
    EXPECT_EQ(hardware->ClockCheckCount(), 0u);
}

}  // namespace
}  // namespace driver_core_test
