// End to end: a counting signal played through the per-channel and the interleaved paths for ten
// seconds of virtual time reaches the output jacks with every frame in place, and a looped-back
// signal comes back through capture intact at a fixed offset.
#include "stream_fixture.h"

namespace driver_stream_test {
namespace {

using sim::boards::BoardModel;
using sim::boards::InputSignal;
using sim::boards::OutputJack;

constexpr ULONG kPeriod = 64;
constexpr sim::Nanos kTenSeconds = 10 * sim::kNanosPerSecond;
constexpr sim::Nanos kDrain = 10 * sim::kNanosPerMilli;

struct JackExpectation {
    OutputJack jack;
    ULONG valueChannel;  // the channel number the ramp carries on this jack
};

struct StreamCase {
    const char* name;
    BoardModel model;
    ULONG rate;
    std::vector<ULONG> channelPathChannels;  // per-channel client
    ULONG pinGroupId;                         // interleaved client
    ULONG pinChannels;
    ULONG pinValueBase;
    std::vector<JackExpectation> jacks;
    std::uint64_t firstPlayedFrame;  // frames after the engine start
};

// Checks one jack: silence, then exactly `frames` frames of the ramp, then silence. Returns the
// index of the first ramp frame in the recording.
std::size_t ExpectRamp(const sim::boards::Recording& recording, ULONG valueChannel, ULONG frames)
{
    const auto& samples = recording.samples;
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0)
        ++first;
    EXPECT_GE(samples.size(), first + frames) << "recording ends before the ramp does";
    std::size_t mismatches = 0;
    for (ULONG j = 0; j < frames && first + j < samples.size(); ++j) {
        if (samples[first + j] != RampValue(j, valueChannel) && mismatches++ < 3)
            ADD_FAILURE() << "frame " << j << " carries " << samples[first + j] << ", expected "
                          << RampValue(j, valueChannel);
    }
    EXPECT_EQ(mismatches, 0u);
    for (std::size_t i = first + frames; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            ADD_FAILURE() << "sound after the ramp ended, at recorded frame " << i;
            break;
        }
    }
    return first;
}

class Streaming : public testing::TestWithParam<StreamCase> {};

TEST_P(Streaming, TenSecondsOfRampArriveAtTheJacksFrameExact)
{
    const StreamCase& c = GetParam();
    auto pc = Boot(c.model);
    CAdapter* adapter = pc->adapter(0);
    ASSERT_NE(adapter, nullptr);
    CEnvy24Hardware* hardware = adapter->Hardware();
    ASSERT_EQ(adapter->SetSampleRate(static_cast<LONG>(c.rate)), STATUS_SUCCESS);
    auto& board = pc->simBoard(0);
    for (const auto& expectation : c.jacks)
        ASSERT_TRUE(board.startRecording(expectation.jack));

    ChannelRampClient channels(adapter, c.channelPathChannels, -1);
    InterleavedRampClient pin(adapter, c.pinGroupId, c.pinChannels, c.pinValueBase);
    adapter->SetClientRunning(kestrel::kStageGsif, TRUE);
    ASSERT_EQ(adapter->RegisterPeriodClient(&channels), STATUS_SUCCESS);
    ASSERT_EQ(adapter->RegisterPeriodClient(&pin), STATUS_SUCCESS);
    // Two clients: both add into the ring.
    EXPECT_TRUE(adapter->MoreThanOneClient());

    ASSERT_EQ(hardware->StartDma(c.rate, kPeriod, 1), STATUS_SUCCESS);
    pc->runFor(kTenSeconds);
    // The sample-clock frame at which the playback engine started.
    auto& controller = pc->controller(0);
    const std::uint64_t startFrame = controller.sampleClockFrames() - controller.dma(sim::DmaEngineId::Playback).framesMoved;
    adapter->UnregisterPeriodClient(&pin);
    adapter->UnregisterPeriodClient(&channels);
    adapter->SetClientRunning(kestrel::kStageGsif, FALSE);
    pc->runFor(kDrain);
    hardware->StopDma();
    pc->controller(0).synchronize();

    const ULONG frames = channels.FramesPlayed();
    EXPECT_EQ(pin.FramesPlayed(), frames);
    // Ten seconds of periods, give or take the one in flight at each end.
    EXPECT_NEAR(frames, 10.0 * c.rate, 2.0 * kPeriod);
    EXPECT_EQ(hardware->DeferredCount(), hardware->InterruptCount()) << "a period was skipped";

    for (const auto& expectation : c.jacks) {
        SCOPED_TRACE(testing::Message() << "jack " << (expectation.jack.kind == OutputJack::Kind::Digital ? "digital " : "analog ")
                                        << expectation.jack.index);
        auto recording = board.recording(expectation.jack);
        ASSERT_TRUE(recording.has_value());
        const std::size_t first = ExpectRamp(*recording, expectation.valueChannel, frames);
        // The first period goes into the ring period after the one playing when the first
        // interrupt arrives (two periods after the engine started), moved on by the model's
        // position offset.
        EXPECT_EQ(recording->firstFrame + first - startFrame, c.firstPlayedFrame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Streaming,
    testing::Values(
        StreamCase{"TarnAt48k", BoardModel::Tarn, 48000, {0, 1, 2, 3, 8, 9}, 5, 2, 6,
                   {{OutputJack::analog(0), 0}, {OutputJack::analog(1), 1}, {OutputJack::analog(2), 2},
                    {OutputJack::analog(3), 3}, {OutputJack::analog(6), 6}, {OutputJack::analog(7), 7},
                    {OutputJack::digital(0), 8}, {OutputJack::digital(1), 9}},
                   2 * kPeriod},
        StreamCase{"LochAt192k", BoardModel::Loch, 192000, {0, 1}, 6, 2, 8,
                   {{OutputJack::analog(0), 0}, {OutputJack::analog(1), 1}, {OutputJack::digital(0), 8},
                    {OutputJack::digital(1), 9}},
                   2 * kPeriod + 8},
        StreamCase{"LochAt192kDigitalPairPerChannel", BoardModel::Loch, 192000, {2, 3}, 2, 2, 0,
                   {{OutputJack::analog(0), 0}, {OutputJack::analog(1), 1}, {OutputJack::digital(0), 2},
                    {OutputJack::digital(1), 3}},
                   2 * kPeriod + 8}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Periods longer than the cable's delay: the board's link then moves blocks no longer than the
// cable, so every frame comes back (with one block per period, only the first 71 of each did).
class Capture : public testing::TestWithParam<ULONG> {};

TEST_P(Capture, LoopedBackRampArrivesIntactAtAFixedOffset)
{
    const ULONG period = GetParam();
    auto pc = Boot(BoardModel::Tarn);
    CAdapter* adapter = pc->adapter(0);
    ASSERT_NE(adapter, nullptr);
    ASSERT_EQ(adapter->SetSampleRate(48000), STATUS_SUCCESS);
    ASSERT_TRUE(pc->simBoard(0).connectAnalogInput(0, InputSignal::loopback(OutputJack::analog(0))));

    ChannelRampClient client(adapter, {0}, 0);
    adapter->SetClientRunning(kestrel::kStageGsif, TRUE);
    ASSERT_EQ(adapter->RegisterPeriodClient(&client), STATUS_SUCCESS);
    ASSERT_EQ(adapter->Hardware()->StartDma(48000, period, 1), STATUS_SUCCESS);
    pc->runFor(sim::kNanosPerSecond);
    adapter->UnregisterPeriodClient(&client);
    adapter->SetClientRunning(kestrel::kStageGsif, FALSE);
    adapter->Hardware()->StopDma();

    // Played frame j leaves the ring two periods after the start and comes back through the
    // cable 71 frames later; the capture read runs six frames behind the engine. So captured
    // frame k carries played frame k - (2 * P + 71 + 6).
    const std::size_t offset = 2 * period + 71 + 6;
    const auto& captured = client.Captured();
    ASSERT_GT(captured.size(), offset + 40000);
    for (std::size_t k = 0; k < offset; ++k)
        ASSERT_EQ(captured[k], 0) << "sound before the loop could deliver any, at " << k;
    std::size_t mismatches = 0;
    for (std::size_t k = offset; k < captured.size(); ++k) {
        if (captured[k] != RampValue(static_cast<ULONG>(k - offset), 0) && mismatches++ < 3)
            ADD_FAILURE() << "captured frame " << k << " carries " << captured[k];
    }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Periods, Capture, testing::Values(ULONG{64}, ULONG{256}, ULONG{512}),
                         [](const testing::TestParamInfo<ULONG>& info) {
                             return "Period" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace driver_stream_test
