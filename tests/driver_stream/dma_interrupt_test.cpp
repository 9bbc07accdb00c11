// DMA programming, the interrupt routine and the deferred procedure's bookkeeping: the engine
// registers, the shared-line rule, the cleared period, the rate measurement from the period
// interval and the read cursor's drift correction.
#include "stream_fixture.h"

#include <cstring>
#include <string>

#include "kt_test/test_names.h"
#include "sim/boards/board_model.h"

namespace driver_stream_test {
namespace {

using sim::DmaEngineId;
using sim::boards::BoardModel;

class DmaOnTarn : public testing::Test {
protected:
    void SetUp() override
    {
        pc_ = Boot(BoardModel::Tarn);
        adapter_ = pc_->adapter(0);
        ASSERT_NE(adapter_, nullptr);
        hw_ = adapter_->Hardware();
    }

    // Leaves the rings laid out for period P with the engines stopped, so the tests below
    // replay chosen records against a ring that nothing else writes.
    void LayOutRings(ULONG p)
    {
        ASSERT_EQ(hw_->StartDma(48000, p, 1), STATUS_SUCCESS);
        hw_->StopDma();
        ASSERT_EQ(hw_->PeriodFrames(), p);
    }

    void RunRecord(ULONG index, const kestrel::PERIOD_RECORD& record)
    {
        hw_->SetRecord(index, record);
        AtIrql(DISPATCH_LEVEL, [&] { hw_->RunPeriod(index); });
    }

    std::unique_ptr<machine::Machine> pc_;
    CAdapter* adapter_ = nullptr;
    CEnvy24Hardware* hw_ = nullptr;
};

TEST_F(DmaOnTarn, PeriodsOutsideOneTo512AreRefusedAndNothingRuns)
{
    for (ULONG p : {0u, 513u}) {
        EXPECT_EQ(hw_->StartDma(48000, p, 1), STATUS_UNSUCCESSFUL) << "P = " << p;
        EXPECT_FALSE(pc_->controller(0).dma(DmaEngineId::Playback).running);
        EXPECT_FALSE(hw_->IsDmaRunning());
    }
    EXPECT_EQ(hw_->StartDma(48000, 512, 1), STATUS_SUCCESS);
    EXPECT_TRUE(pc_->controller(0).dma(DmaEngineId::Playback).running);
    hw_->StopDma();
}

struct RingRegisters {
    BoardModel model;
    DmaEngineId engine;
    std::uint32_t size;
    std::uint32_t count;
};

std::string EngineName(DmaEngineId engine)
{
    switch (engine) {
    case DmaEngineId::Playback:
        return "Playback";
    case DmaEngineId::Capture:
        return "Capture";
    case DmaEngineId::DigitalCapture:
        return "DigitalCapture";
    case DmaEngineId::DigitalPlayback:
        return "DigitalPlayback";
    }
    return "Engine";
}

class RingRegistersAt256 : public testing::TestWithParam<RingRegisters> {};

TEST_P(RingRegistersAt256, SizeAndCountFollowTheRingAndPeriodBytes)
{
    const RingRegisters& c = GetParam();
    auto pc = Boot(c.model);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    ASSERT_EQ(hw->StartDma(48000, 256, 1), STATUS_SUCCESS);
    const sim::DmaEngineProbe probe = pc->controller(0).dma(c.engine);
    EXPECT_TRUE(probe.running);
    EXPECT_EQ(probe.size, c.size);
    EXPECT_EQ(probe.count, c.count);
    EXPECT_EQ(probe.address & 0xF0000000u, 0u) << "rings lie below 256 MB";
    hw->StopDma();
    EXPECT_FALSE(pc->controller(0).dma(c.engine).running);
}

INSTANTIATE_TEST_SUITE_P(Controllers, RingRegistersAt256,
                         testing::Values(RingRegisters{BoardModel::Tarn, DmaEngineId::Playback, 10239, 2559},
                                         RingRegisters{BoardModel::Tarn, DmaEngineId::Capture, 12287, 3071},
                                         RingRegisters{BoardModel::Loch, DmaEngineId::Playback, 8191, 2047},
                                         RingRegisters{BoardModel::Loch, DmaEngineId::Capture, 2047, 511},
                                         RingRegisters{BoardModel::Loch, DmaEngineId::DigitalPlayback, 2047, 511},
                                         RingRegisters{BoardModel::Loch, DmaEngineId::DigitalCapture, 2047, 511}),
                         [](const testing::TestParamInfo<RingRegisters>& info) {
                             return kt_test::TestName(sim::boards::commandLineName(info.param.model)) + "_" +
                                    EngineName(info.param.engine);
                         });

TEST_F(DmaOnTarn, AnInterruptWithStatusZeroIsPassedOn)
{
    ASSERT_EQ(pc_->controller(0).controlRegister(0x02), 0u);
    const KIRQL deviceIrql = pc_->board(0).irql;
    const ULONG interruptsBefore = hw_->InterruptCount();
    EXPECT_FALSE(AtIrql(deviceIrql, [&] { return hw_->ServiceInterrupt(FALSE); }));
    EXPECT_EQ(hw_->InterruptCount(), interruptsBefore);

    // A status of its own without a playback period is claimed but records nothing.
    pc_->controller(0).raiseInterruptStatus(0x80);
    EXPECT_TRUE(AtIrql(deviceIrql, [&] { return hw_->ServiceInterrupt(FALSE); }));
    EXPECT_EQ(hw_->InterruptCount(), interruptsBefore);
    EXPECT_EQ(pc_->controller(0).controlRegister(0x02) & 0x80u, 0u) << "the status was acknowledged";
}

// Slots 0 and 4 share an interrupt line, and the routine of the board in slot 0 is asked first.
// That board is pulled out while its interrupt is still connected (its removal has not run yet):
// every register of it reads all ones, which its routine must pass on, so the board in slot 4
// keeps its periods and the pulled one records and queues nothing.
TEST(SharedLine, PulledCardReadingAllOnesClaimsNothing)
{
    machine::MachineConfig config;
    config.boards.clear();
    for (unsigned slot : {0u, 4u}) {
        machine::BoardSlot board;
        board.model = BoardModel::Tarn;
        board.slot = slot;
        config.boards.push_back(board);
    }
    config.registryPath = FreshRegistryPath();
    machine::Machine pc(std::move(config));
    ASSERT_TRUE(NT_SUCCESS(pc.boot()));
    ASSERT_EQ(pc.board(0).irq, pc.board(1).irq);
    CEnvy24Hardware* pulled = pc.adapter(0)->Hardware();
    CEnvy24Hardware* playing = pc.adapter(1)->Hardware();

    pc.controller(0).releasePorts(pc.io());
    ASSERT_EQ(playing->StartDma(48000, 256, 1), STATUS_SUCCESS);
    pc.runFor(100 * sim::kNanosPerMilli);
    EXPECT_EQ(pulled->InterruptCount(), 0u);
    EXPECT_EQ(pulled->DeferredCount(), 0u);
    EXPECT_GE(playing->DeferredCount(), 18u) << "256-frame periods at 48 kHz for 100 ms";
    EXPECT_FALSE(AtIrql(pc.board(0).irql, [&] { return pulled->ServiceInterrupt(FALSE); }));
    EXPECT_EQ(pulled->DeferredCount(), 0u);
    playing->StopDma();
}

TEST_F(DmaOnTarn, PlaybackPositionZeroClearsPeriodThree)
{
    constexpr ULONG kP = 64;
    LayOutRings(kP);
    constexpr ULONG kPeriodBytes = 40 * kP;
    auto* ring = static_cast<std::uint8_t*>(hw_->PlaybackRing().Virtual);
    std::memset(ring, 0xA5, 4 * kPeriodBytes);

    RunRecord(5, kestrel::PERIOD_RECORD{0, 0, 0, 0, 13333});

    for (ULONG byte = 0; byte < 4 * kPeriodBytes; ++byte) {
        const std::uint8_t expected = byte >= 3 * kPeriodBytes ? 0x00 : 0xA5;
        ASSERT_EQ(ring[byte], expected) << "byte " << byte;
    }
}

TEST_F(DmaOnTarn, PeriodIntervalMeasuresTheRateAndAnIntervalOfZeroMeasuresNothing)
{
    LayOutRings(64);
    // 64 frames in 13333 units of 100 ns: 48001 Hz.
    RunRecord(0, kestrel::PERIOD_RECORD{0, 64, 0, 0, 13333});
    EXPECT_EQ(hw_->MeasuredRate(), 48001u);
    RunRecord(1, kestrel::PERIOD_RECORD{0, 128, 0, 0, 0});
    EXPECT_EQ(hw_->MeasuredRate(), 48001u);
    // 64 frames in 1 ms is 64000 Hz; 64 frames in 10 ms (6400 Hz) lies below the table.
    RunRecord(2, kestrel::PERIOD_RECORD{0, 192, 0, 0, 10000});
    EXPECT_EQ(hw_->MeasuredRate(), 64000u);
    RunRecord(3, kestrel::PERIOD_RECORD{0, 0, 0, 0, 100000});
    EXPECT_EQ(hw_->MeasuredRate(), 64000u);
}

struct DriftCase {
    LONG readBefore;
    LONG readAfter;
};

class DriftCheck : public DmaOnTarn, public testing::WithParamInterface<DriftCase> {};

// P = 64; the engine plays at frame 138 (period 2, 10 frames in) and captures at frame 150. The
// capture point is 150 - 10 - 64 = 76: a read cursor that comes within four frames of it (or
// passes it) is put six frames behind it.
TEST_P(DriftCheck, ReadCursorIsPulledSixFramesBehindTheCapturePoint)
{
    LayOutRings(64);
    hw_->SetCursor(kestrel::kStreamCursors, kestrel::kCursorCaptureRead, GetParam().readBefore);
    const LONG channelReadBefore = hw_->Cursor(kestrel::kChannelCursors, kestrel::kCursorCaptureRead);

    RunRecord(9, kestrel::PERIOD_RECORD{150, 138, 0, 0, 13333});

    EXPECT_EQ(hw_->Cursor(kestrel::kStreamCursors, kestrel::kCursorCaptureRead), GetParam().readAfter);
    EXPECT_EQ(hw_->Cursor(kestrel::kStreamCursors, kestrel::kCursorPlaybackWrite), 192);
    // Without an ASIO or GSIF client the channel set stays where it was.
    EXPECT_EQ(hw_->Cursor(kestrel::kChannelCursors, kestrel::kCursorCaptureRead), channelReadBefore);
}

INSTANTIATE_TEST_SUITE_P(Cursors, DriftCheck,
                         testing::Values(DriftCase{10, 70},    // 74 would be 2 behind: corrected
                                         DriftCase{8, 70},     // 72, exactly 4 behind: corrected
                                         DriftCase{7, 71},     // 71, 5 behind: kept
                                         DriftCase{252, 60},   // wraps to 60, 16 behind: kept
                                         DriftCase{20, 70}),   // 84, ahead of the capture point
                         [](const testing::TestParamInfo<DriftCase>& info) {
                             return "From" + std::to_string(info.param.readBefore) + "To" +
                                    std::to_string(info.param.readAfter);
                         });

TEST_F(DmaOnTarn, ChannelCursorsMoveWhileAGsifClientRuns)
{
    LayOutRings(64);
    hw_->SetCursor(kestrel::kChannelCursors, kestrel::kCursorCaptureRead, 10);
    adapter_->SetClientRunning(kestrel::kStageGsif, TRUE);
    RunRecord(9, kestrel::PERIOD_RECORD{150, 138, 0, 0, 13333});
    adapter_->SetClientRunning(kestrel::kStageGsif, FALSE);
    EXPECT_EQ(hw_->Cursor(kestrel::kChannelCursors, kestrel::kCursorCaptureRead), 70);
    EXPECT_EQ(hw_->Cursor(kestrel::kChannelCursors, kestrel::kCursorPlaybackWrite), 192);
}

TEST(DmaStart, CursorsStartThreePeriodsAheadAndSixFramesBehind)
{
    auto pc = Boot(BoardModel::Loch);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    ASSERT_EQ(hw->StartDma(48000, 100, 1), STATUS_SUCCESS);
    for (ULONG set : {kestrel::kChannelCursors, kestrel::kStreamCursors}) {
        EXPECT_EQ(hw->Cursor(set, kestrel::kCursorPlaybackWrite), 300);
        EXPECT_EQ(hw->Cursor(set, kestrel::kCursorDigitalPlaybackWrite), 300);
        EXPECT_EQ(hw->Cursor(set, kestrel::kCursorCaptureRead), 294);
        EXPECT_EQ(hw->Cursor(set, kestrel::kCursorDigitalCaptureRead), 294);
    }
    hw->StopDma();
}

}  // namespace
}  // namespace driver_stream_test
