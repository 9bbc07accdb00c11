// Sample rates per model, the rate register and speed range, clock-source selection and the
// external-clock follower driven by a word clock the simulated board receives.
#include "stream_fixture.h"

#include <string>
#include <utility>
#include <vector>

#include "kt_test/test_names.h"
#include "nt/kernel.h"
#include "sim/boards/board_model.h"

namespace driver_stream_test {
namespace {

using sim::boards::BoardModel;
using sim::boards::ExternalSource;

constexpr std::uint16_t kMtRate = 0x01;
constexpr std::uint16_t kMtSerialFormat = 0x02;
constexpr std::uint32_t kHighRateBit = 0x08;
constexpr ULONG kWordClock = 2;

TEST(SampleRate, TdifTakesOnly32000To96000)
{
    auto pc = Boot(BoardModel::Tdif);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    EXPECT_EQ(hw->IsSampleRateSupported(22050), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw->IsSampleRateSupported(32000), STATUS_SUCCESS);
    EXPECT_EQ(hw->IsSampleRateSupported(96000), STATUS_SUCCESS);
    EXPECT_EQ(hw->IsSampleRateSupported(176400), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw->IsSampleRateSupported(47999), STATUS_UNSUCCESSFUL);
}

// Every rate of the table on both controllers: Varnock Kestrel (Envy24, 8000 to 96000 Hz) and
// Orvik Loch (Envy24HT, 8000 to 192000 Hz). Besides the rate code, the speed band reaches the
// converters and the lines: on the Kestrel both converters take format 0x65 and line 0 goes high
// at double speed; on the Loch the converter band, mode lines 8-10, the strobe (line 11) and the
// converter release (line 22), and MT 0x02 bit 3 at quad speed.
struct RateCase {
    BoardModel model;
    ULONG rate;
    std::uint32_t code;
};

std::vector<RateCase> RateTable()
{
    const std::vector<std::pair<ULONG, std::uint32_t>> codes = {
        {8000, 6},  {9600, 3},  {11025, 10}, {12000, 2}, {16000, 5},  {22050, 9},   {24000, 1},
        {32000, 4}, {44100, 8}, {48000, 0},  {88200, 11}, {96000, 7}, {176400, 12}, {192000, 14}};
    std::vector<RateCase> cases;
    for (auto [rate, code] : codes) {
        if (rate <= 96000)
            cases.push_back({BoardModel::Kestrel, rate, code});
        cases.push_back({BoardModel::Loch, rate, code});
    }
    return cases;
}

class RateTableCase : public testing::TestWithParam<RateCase> {};

TEST_P(RateTableCase, RateCodeAndSpeedBandReachTheController)
{
    const RateCase& c = GetParam();
    auto pc = Boot(c.model);
    CAdapter* adapter = pc->adapter(0);
    CEnvy24Hardware* hw = adapter->Hardware();
    // From 48000, so every case (44100 included) is a change.
    ASSERT_EQ(adapter->SetSampleRate(48000), STATUS_SUCCESS);
    const NTSTATUS status = adapter->SetSampleRate(static_cast<LONG>(c.rate));
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtRate), c.code);
    EXPECT_EQ(pc->controller(0).sampleRate(), c.rate);
    EXPECT_EQ(hw->CurrentRate(), c.rate);
    EXPECT_EQ(hw->Settings().SampleRate, c.rate);

    const bool quad = c.rate >= 176400;
    const bool doubleSpeed = c.rate == 88200 || c.rate == 96000;
    EXPECT_EQ((pc->controller(0).multiTrackRegister(kMtSerialFormat) & kHighRateBit) != 0, quad);
    const std::uint32_t lines = pc->simBoard(0).gpio().value;
    auto line = [lines](unsigned n) { return (lines >> n) & 1u; };
    const auto converters = pc->simBoard(0).converters();
    if (c.model == BoardModel::Kestrel) {
        for (std::size_t chip = 0; chip < 2; ++chip) {
            EXPECT_EQ(converters[chip].registers[2], doubleSpeed ? 0x65u : 0x60u) << "converter " << chip;
            EXPECT_EQ(converters[chip].registers[1], 0x03u) << "converter " << chip << " runs again";
        }
        EXPECT_EQ(line(0), doubleSpeed ? 1u : 0u);
    } else {
        // Converter 0 is the input converter (chip 1), converter 1 the output converter (chip 2).
        EXPECT_EQ(converters[1].registers[2], quad ? 0x6Fu : doubleSpeed ? 0x5Fu : 0x4Fu);
        EXPECT_EQ(converters[1].registers[0], 0x07u);
        EXPECT_EQ(converters[1].registers[1], 0x01u) << "output converter released";
        EXPECT_EQ(converters[0].registers[0], quad ? 0x0Fu : 0x03u);
        EXPECT_EQ(line(8), quad ? 1u : 0u);
        EXPECT_EQ(line(9), doubleSpeed ? 1u : 0u);
        EXPECT_EQ(line(10), quad ? 1u : 0u);
        EXPECT_EQ(line(11), 1u) << "the strobe ends high";
        EXPECT_EQ(line(22), 1u) << "converters released";
    }
}

INSTANTIATE_TEST_SUITE_P(BothControllers, RateTableCase, testing::ValuesIn(RateTable()),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return kt_test::TestName(sim::boards::commandLineName(info.param.model)) + "_Hz" +
                                    std::to_string(info.param.rate);
                         });

// The Envy24HT's GPIO data covers 24 lines in two registers; after start its upper two bytes
// carry the Loch's converter lines as start-up left them (44100 Hz: mode lines 8-10 low, the
// strobe on line 11 and the release on line 22 high), and the controller reads them back.
TEST(StartupGpio, LochUpperGpioBytesCarryItsConverterLines)
{
    auto pc = Boot(BoardModel::Loch);
    const sim::boards::GpioProbe gpio = pc->simBoard(0).gpio();
    EXPECT_EQ(gpio.value & gpio.direction & 0xFFFF00u, (1u << 11) | (1u << 22));
    EXPECT_EQ(pc->controller(0).controlRegister(0x1E), 0x40u) << "lines 16-23: only line 22";
}

// A rate change applies the digital-output settings again through their setter, which saves the
// block, and then saves it once more; asking for the current rate saves nothing.
TEST(SampleRate, ChangeSavesAfterTheDigitalOutputAndOnceMore)
{
    auto pc = Boot(BoardModel::Kestrel);
    CAdapter* adapter = pc->adapter(0);
    CEnvy24Hardware* hw = adapter->Hardware();
    const ULONG before = hw->SaveCount();
    ASSERT_EQ(adapter->SetSampleRate(48000), STATUS_SUCCESS);
    EXPECT_EQ(hw->SaveCount() - before, 2u);
    ASSERT_EQ(adapter->SetSampleRate(48000), STATUS_SUCCESS);
    EXPECT_EQ(hw->SaveCount() - before, 2u);
    EXPECT_EQ(pc->simBoard(0).transceiver().channelStatus[0] & 0xC0u, 0x80u) << "48 kHz in the channel status";
}

TEST(SampleRate, AdjacentRateStopsAtTheModelsRange)
{
    auto pc = Boot(BoardModel::Kestrel);
    CAdapter* adapter = pc->adapter(0);
    CEnvy24Hardware* hw = adapter->Hardware();
    ASSERT_EQ(adapter->SetSampleRate(96000), STATUS_SUCCESS);
    EXPECT_EQ(hw->GetAdjacentRate(TRUE), 96000u);
    EXPECT_EQ(hw->GetAdjacentRate(FALSE), 88200u);
    ASSERT_EQ(adapter->SetSampleRate(8000), STATUS_SUCCESS);
    EXPECT_EQ(hw->GetAdjacentRate(FALSE), 8000u);
    EXPECT_EQ(hw->GetAdjacentRate(TRUE), 9600u);
    EXPECT_EQ(hw->IsSampleRateSupported(192000), STATUS_UNSUCCESSFUL);
}

TEST(SampleRate, ConverterLatencyIsShorterAtQuadSpeed)
{
    auto pc = Boot(BoardModel::Loch);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    ULONG input = 0, output = 0;
    hw->GetConverterLatency(192000, &input, &output);
    EXPECT_EQ(input, 38u);
    EXPECT_EQ(output, 28u);
    hw->GetConverterLatency(48000, &input, &output);
    EXPECT_EQ(input, 43u);
    EXPECT_EQ(output, 28u);
}

TEST(ClockSource, CodesAboveThreeAreRefused)
{
    auto pc = Boot(BoardModel::Kestrel);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    EXPECT_EQ(hw->SetClockSource(4), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw->GetClockSource(), 0u);
    EXPECT_FALSE(pc->adapter(0)->ExternalSync());
}

TEST(ClockSource, ChangeWhileTheDmaRunsIsRefused)
{
    auto pc = Boot(BoardModel::Kestrel);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    ASSERT_EQ(hw->StartDma(48000, 256, 1), STATUS_SUCCESS);
    EXPECT_EQ(hw->SetClockSource(1), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw->GetClockSource(), 0u);
    EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtRate), 0u) << "still on the internal 48 kHz code";
    hw->StopDma();
    EXPECT_EQ(hw->SetClockSource(1), STATUS_SUCCESS);
    EXPECT_EQ(hw->GetClockSource(), 1u);
    EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtRate), 0x10u);
    EXPECT_TRUE(pc->adapter(0)->ExternalSync());
}

// The boards whose only external clock is the digital input: selecting it stops the receiver,
// slaves the controller (rate register 0x10) and runs the receiver again as clock master
// (transceiver register 4 bits 0 and 6), so the controller runs at the rate of what arrives;
// the internal clock runs the receiver without the master bit.
class DigitalInputClock : public testing::TestWithParam<BoardModel> {};

TEST_P(DigitalInputClock, ReceiverBecomesClockMasterAndTheControllerFollowsTheInput)
{
    auto pc = Boot(GetParam());
    CAdapter* adapter = pc->adapter(0);
    CEnvy24Hardware* hw = adapter->Hardware();
    ASSERT_EQ(adapter->SetSampleRate(48000), STATUS_SUCCESS);
    ASSERT_TRUE(pc->simBoard(0).connectDigitalInput(sim::boards::DigitalInputSource{
        44100, sim::boards::InputSignal::silence(), sim::boards::InputSignal::silence()}));

    ASSERT_EQ(hw->SetClockSource(1), STATUS_SUCCESS);
    EXPECT_TRUE(adapter->ExternalSync());
    EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtRate), 0x10u);
    EXPECT_EQ(pc->simBoard(0).transceiver().registers[4] & 0x41u, 0x41u) << "running, clock master";
    EXPECT_EQ(pc->simBoard(0).externalClock().selected, ExternalSource::DigitalInput);
    EXPECT_EQ(pc->controller(0).sampleRate(), 44100u);

    ASSERT_EQ(hw->SetClockSource(0), STATUS_SUCCESS);
    EXPECT_FALSE(adapter->ExternalSync());
    EXPECT_EQ(pc->controller(0).multiTrackRegister(kMtRate), 0u) << "the 48 kHz code";
    EXPECT_EQ(pc->simBoard(0).transceiver().registers[4] & 0x41u, 0x40u) << "running, not master";
    EXPECT_EQ(pc->simBoard(0).externalClock().selected, std::nullopt);
    EXPECT_EQ(pc->controller(0).sampleRate(), 48000u);
}

INSTANTIATE_TEST_SUITE_P(ReceiverBoards, DigitalInputClock,
                         testing::Values(BoardModel::Kestrel, BoardModel::Mere, BoardModel::Weir, BoardModel::BrookR2),
                         [](const testing::TestParamInfo<BoardModel>& info) {
                             return kt_test::TestName(sim::boards::commandLineName(info.param));
                         });

// Orvik Tarn on its word clock input, the clock checked by the monitor tick as on a running
// system: the first check comes 2 s after start, then every 550 ms.
class ExternalClockFollower : public testing::Test {
protected:
    void SetUp() override
    {
        pc_ = Boot(BoardModel::Tarn);
        adapter_ = pc_->adapter(0);
        ASSERT_NE(adapter_, nullptr);
        hw_ = adapter_->Hardware();
        ASSERT_EQ(adapter_->SetSampleRate(48000), STATUS_SUCCESS);
    }

    void SelectWordClock(std::optional<std::uint32_t> rate)
    {
        ASSERT_TRUE(pc_->simBoard(0).setExternalClock(ExternalSource::WordClock, rate));
        ASSERT_EQ(hw_->SetClockSource(kWordClock), STATUS_SUCCESS);
        ASSERT_EQ(pc_->simBoard(0).externalClock().selected, ExternalSource::WordClock);
    }

    void SetWordClock(std::optional<std::uint32_t> rate)
    {
        ASSERT_TRUE(pc_->simBoard(0).setExternalClock(ExternalSource::WordClock, rate));
    }

    // Runs until the next clock check has finished.
    void RunClockCheck()
    {
        const ULONG checks = hw_->ClockCheckCount();
        for (int i = 0; i < 60 && hw_->ClockCheckCount() == checks; ++i)
            pc_->runFor(50 * sim::kNanosPerMilli);
        ASSERT_EQ(hw_->ClockCheckCount(), checks + 1);
    }

    std::unique_ptr<machine::Machine> pc_;
    CAdapter* adapter_ = nullptr;
    CEnvy24Hardware* hw_ = nullptr;
};

TEST_F(ExternalClockFollower, ClockWithin2000HzOfTheRateIsLocked)
{
    const ULONG resolution = pc_->kernel().timerResolution();
    SelectWordClock(47500);
    RunClockCheck();
    EXPECT_NEAR(hw_->MeasuredRate(), 47500.0, 100.0);
    EXPECT_EQ(pc_->kernel().timerResolution(), resolution) << "the measurement gives its timer resolution back";
    EXPECT_EQ(hw_->LockState(), 1u);
    EXPECT_EQ(hw_->CurrentRate(), 48000u);
    EXPECT_TRUE(adapter_->ExternalLocked());
}

TEST_F(ExternalClockFollower, OneMissIsToleratedAndTheSecondDropsTheLock)
{
    SelectWordClock(48000);
    RunClockCheck();
    ASSERT_EQ(hw_->LockState(), 1u);
    // 38000 Hz lies more than 2000 Hz from every table rate.
    SetWordClock(38000);
    RunClockCheck();
    EXPECT_NEAR(hw_->MeasuredRate(), 38000.0, 100.0);
    EXPECT_EQ(hw_->LockState(), 1u) << "the first miss is forgiven";
    EXPECT_TRUE(adapter_->ExternalLocked());
    RunClockCheck();
    EXPECT_EQ(hw_->LockState(), 0u);
    EXPECT_FALSE(adapter_->ExternalLocked());
    EXPECT_EQ(hw_->CurrentRate(), 48000u);

    // A clock that goes away entirely measures nothing and is lost the same way.
    SetWordClock(48000);
    RunClockCheck();
    ASSERT_EQ(hw_->LockState(), 1u);
    SetWordClock(std::nullopt);
    RunClockCheck();
    RunClockCheck();
    EXPECT_EQ(hw_->LockState(), 0u);
}

TEST_F(ExternalClockFollower, IdleBoardFollowsAnExternal44100AndLocksAtTheNextCheck)
{
    SelectWordClock(44100);
    RunClockCheck();
    EXPECT_EQ(hw_->LockState(), 2u) << "rate mismatch";
    EXPECT_FALSE(adapter_->ExternalLocked());
    EXPECT_EQ(hw_->CurrentRate(), 44100u);
    EXPECT_EQ(adapter_->GetSampleRate(), 44100u);
    RunClockCheck();
    EXPECT_EQ(hw_->LockState(), 1u);
    EXPECT_TRUE(adapter_->ExternalLocked());
}

// 46000 Hz is 2000 Hz from 48000 Hz, which is outside the tolerance, but 1900 Hz from
// 44100 Hz, which is inside it: the follower takes it for 44100 Hz.
TEST_F(ExternalClockFollower, ClockAt46000IsTakenFor44100)
{
    SelectWordClock(46000);
    RunClockCheck();
    EXPECT_EQ(hw_->LockState(), 2u);
    EXPECT_EQ(hw_->CurrentRate(), 44100u);
}

TEST_F(ExternalClockFollower, RunningStreamKeepsItsRateAndTheMismatchIsReportedAgain)
{
    SelectWordClock(44100);
    CEnvy24Hardware* hw = hw_;
    // A wave client holds the rate; the engines run from the external clock.
    struct Idle : kestrel::CPeriodClient {
        Idle() : CPeriodClient(kestrel::kStageWave) {}
        void OnPeriod(ULONG, ULONG) override {}
    } client;
    ASSERT_EQ(adapter_->RegisterPeriodClient(&client), STATUS_SUCCESS);
    ASSERT_EQ(hw->StartDma(48000, 256, 2), STATUS_SUCCESS);
    RunClockCheck();
    EXPECT_NEAR(hw->MeasuredRate(), 44100.0, 200.0) << "measured from the period interval";
    EXPECT_EQ(hw->LockState(), 2u);
    EXPECT_EQ(hw->CurrentRate(), 48000u);
    RunClockCheck();
    EXPECT_EQ(hw->CurrentRate(), 48000u);
    hw->StopDma();
    adapter_->UnregisterPeriodClient(&client);
    RunClockCheck();
    EXPECT_EQ(hw->CurrentRate(), 44100u);
    RunClockCheck();
    EXPECT_EQ(hw->LockState(), 1u);
}

TEST_F(ExternalClockFollower, BackToInternalClockIsLockedAtTheNextCheck)
{
    SelectWordClock(std::nullopt);
    RunClockCheck();
    RunClockCheck();
    ASSERT_EQ(hw_->LockState(), 0u);
    ASSERT_EQ(hw_->SetClockSource(0), STATUS_SUCCESS);
    EXPECT_FALSE(adapter_->ExternalSync());
    EXPECT_EQ(pc_->controller(0).multiTrackRegister(kMtRate), 0u);
    RunClockCheck();
    EXPECT_EQ(hw_->LockState(), 1u);
    EXPECT_EQ(hw_->MeasuredRate(), 48000u);
}

}  // namespace
}  // namespace driver_stream_test
