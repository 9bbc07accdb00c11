// Who owns the DMA engines: a stream from StartDma to StopDma, the rate measurement of an
// external clock while no stream runs, and nobody once the board stops. A stream started while a
// measurement runs must keep its engines, and a board that stops, sleeps or is stopped by Plug
// and Play with a stream running halts the engines before their rings are freed.
#include "stream_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace driver_stream_test {
namespace {

using sim::boards::BoardModel;
using sim::boards::ExternalSource;

constexpr std::uint16_t kMtDmaControl = 0x18;
constexpr std::uint32_t kEnvy24AllEngines = 0x05;
constexpr std::uint32_t kCaptureAlone = 0x04;
constexpr ULONG kWordClock = 2;

// Orvik Tarn on a 48 kHz word clock, measured with the capture engine while no stream runs (the
// measurement the monitor tick makes). 10 ms into the 21 ms measurement, on the measuring thread,
// another processor starts a stream and is given time to finish; a start that waits for the
// measurement can only finish once the measurement is over.
TEST(EngineOwnership, StreamStartedDuringARateMeasurementKeepsItsEngines)
{
    auto pc = Boot(BoardModel::Tarn);
    CAdapter* adapter = pc->adapter(0);
    CEnvy24Hardware* hw = adapter->Hardware();
    ASSERT_EQ(adapter->SetSampleRate(48000), STATUS_SUCCESS);
    ASSERT_TRUE(pc->simBoard(0).setExternalClock(ExternalSource::WordClock, 48000));
    ASSERT_EQ(hw->SetClockSource(kWordClock), STATUS_SUCCESS);

    std::mutex mutex;
    std::condition_variable changed;
    bool startFinished = false;
    std::uint32_t controlAtStart = 0;
    NTSTATUS startStatus = STATUS_PENDING;
    std::thread starter;
    pc->clock().scheduleAfter(10 * sim::kNanosPerMilli, [&] {
        controlAtStart = pc->controller(0).multiTrackRegister(kMtDmaControl);
        starter = std::thread([&] {
            const NTSTATUS status = hw->StartDma(48000, 256, 7);
            std::lock_guard lock(mutex);
            startStatus = status;
            startFinished = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return startFinished; });
    });
    hw->MeasureRate();
    starter.join();
    ASSERT_EQ(controlAtStart, kCaptureAlone) << "the stream started while the capture engine measured alone";
    ASSERT_EQ(startStatus, STATUS_SUCCESS);
    EXPECT_NEAR(hw->MeasuredRate(), 48000.0, 100.0);

    const ULONG interruptsBefore = hw->InterruptCount();
    pc->runFor(100 * sim::kNanosPerMilli);
    EXPECT_TRUE(hw->IsDmaRunning());
    EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtDmaControl), kEnvy24AllEngines);
    // 256-frame periods at 48 kHz: 18 or 19 in 100 ms.
    EXPECT_GE(hw->InterruptCount() - interruptsBefore, 18u) << "the stream's periods arrive";
    hw->StopDma();
}

TEST(EngineOwnership, MeasurementUnderARunningStreamLeavesItsEnginesAlone)
{
    auto pc = Boot(BoardModel::Tarn);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    ASSERT_TRUE(pc->simBoard(0).setExternalClock(ExternalSource::WordClock, 44100));
    ASSERT_EQ(hw->SetClockSource(kWordClock), STATUS_SUCCESS);
    ASSERT_EQ(hw->StartDma(44100, 256, 1), STATUS_SUCCESS);
    hw->MeasureRate();
    EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtDmaControl), kEnvy24AllEngines);
    hw->StopDma();
}

struct StopCase {
    const char* name;
    machine::PnpAction action;
};

class StopWithAStreamRunning : public testing::TestWithParam<StopCase> {};

TEST_P(StopWithAStreamRunning, HaltsTheEnginesBeforeTheRingsAreFreed)
{
    for (BoardModel model : {BoardModel::Kestrel, BoardModel::Loch}) {
        auto pc = Boot(model);
        CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
        ASSERT_EQ(hw->StartDma(48000, 256, 1), STATUS_SUCCESS);
        pc->runFor(20 * sim::kNanosPerMilli);
        ASSERT_NE(pc->controller(0).multiTrackRegister(kMtDmaControl), 0u);

        ASSERT_TRUE(NT_SUCCESS(pc->pnp(GetParam().action, 0)));
        EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtDmaControl), 0u) << "every engine stopped";
        for (sim::DmaEngineId engine : {sim::DmaEngineId::Playback, sim::DmaEngineId::Capture})
            EXPECT_FALSE(pc->controller(0).dma(engine).running);
        EXPECT_FALSE(hw->IsDmaRunning());
        EXPECT_EQ(hw->PlaybackRing().Virtual, nullptr);
        const std::uint64_t raised = pc->controller(0).interruptCount();
        pc->runFor(20 * sim::kNanosPerMilli);
        EXPECT_EQ(pc->controller(0).interruptCount(), raised) << "no period interrupt after the stop";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, StopWithAStreamRunning,
                         testing::Values(StopCase{"DeviceStop", machine::PnpAction::Stop},
                                         StopCase{"Sleep", machine::PnpAction::Sleep}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace driver_stream_test
