// ASIO at the jacks: a client's double buffers played through one or two boards, notified by
// events on the first board, split into several hardware periods when the buffer is long.
#include "asio_session.h"

namespace asio_test {
namespace {

constexpr unsigned kStepUs = 1000;

TEST(AsioAtTheJacks, TwoBoardsDrivenFromTheFirstPlayTenSecondsWithNoPeriodLost)
{
    AsioRig rig({BoardModel::Tarn, BoardModel::Tarn});
    ASSERT_TRUE(rig.startRecording(0, 0));
    ASSERT_TRUE(rig.startRecording(0, 1));
    ASSERT_TRUE(rig.startRecording(1, 0));
    AsioSession session(rig, 2, 48000, 256);
    ASSERT_TRUE(session.registerEvents().ok());
    session.start();
    EXPECT_TRUE(rig.state(1).running) << "the second board starts with the first";
    EXPECT_TRUE(rig.state(1).dmaRunning);

    session.stream(10000, kStepUs);
    EXPECT_TRUE(session.master().stop().ok());
    rig.runForMs(20);
    EXPECT_FALSE(rig.state(1).running);
    EXPECT_FALSE(rig.state(1).dmaRunning);

    // 48000 / 256 switches a second, give or take the one in flight.
    EXPECT_NEAR(session.switches(), 1875, 2);
    struct Jack {
        std::size_t board;
        unsigned jack;
    };
    for (const Jack& jack : {Jack{0, 0}, Jack{0, 1}, Jack{1, 0}}) {
        SCOPED_TRACE(testing::Message() << "board " << jack.board << " jack " << jack.jack);
        const RampRun run = FindRampRun(rig.recording(jack.board, jack.jack), jack.jack);
        // Both halves are copied into the ring period that the first switch's fill overwrites,
        // so the first switch is the first to play; from there every frame written arrives in
        // order.
        EXPECT_EQ(run.firstFrame, 512);
        // Only the start and the periods cut off by the stop are missing.
        EXPECT_GE(run.length + 512 + 2 * 256, session.written());
        EXPECT_GE(run.length, 10u * 48000 - 512);
    }
}

// What the client plays comes back through a cable into its input buffers, every half a run of
// consecutive frames. (Periods of 64 frames: the machine's cable delivers a block's frames only
// once the output has played them, 71 frames later.)
TEST(AsioAtTheJacks, ALoopedBackOutputFillsTheInputHalvesInOrder)
{
    AsioRig rig({BoardModel::Tarn});
    ASSERT_TRUE(rig.loopBack(0, 0, 0));
    AsioSession session(rig, 1, 48000, 64);
    ASSERT_TRUE(session.registerEvents().ok());
    session.start();
    session.stream(500, 250);
    ASSERT_TRUE(session.master().stop().ok());

    std::int64_t firstFrames[2] = {};
    for (unsigned half = 0; half < 2; ++half) {
        SCOPED_TRACE(testing::Message() << "half " << half);
        const std::int32_t* input = session.inputs(0).at(0, half);
        const RampRun run = FindRampRun(std::vector<std::int32_t>(input, input + 64), 0);
        firstFrames[half] = run.firstFrame;
        EXPECT_GT(run.firstFrame, 0);
        EXPECT_EQ(run.length, 64u);
    }
    // The two halves hold neighbouring periods.
    EXPECT_EQ(std::abs(firstFrames[1] - firstFrames[0]), 64);
    // The other input channel has no cable: silence.
    const std::int32_t* unconnected = session.inputs(0).at(1, 0);
    EXPECT_EQ(std::count(unconnected, unconnected + 64, 0), 64);
}

struct SplitCase {
    const char* name;
    unsigned rate;
    unsigned bufferFrames;
    unsigned blockSize;
    unsigned subBlocks;
};

class PeriodSplit : public testing::TestWithParam<SplitCase> {};

// A long buffer plays in several hardware periods; the client is told once per buffer half and
// the ramp still arrives whole.
TEST_P(PeriodSplit, LongBuffersPlayInShortPeriodsWithTheSwitchOncePerHalf)
{
    const SplitCase& c = GetParam();
    AsioRig rig({BoardModel::Tarn});
    ASSERT_TRUE(rig.startRecording(0, 0));
    AsioSession session(rig, 1, c.rate, c.bufferFrames);
    ASSERT_TRUE(session.registerEvents().ok());
    session.start();
    const AsioState state = rig.state(0);
    EXPECT_EQ(state.blockSize, c.blockSize);
    EXPECT_EQ(state.subBlocks, c.subBlocks);
    EXPECT_EQ(state.splitMode, c.subBlocks > 1);

    session.stream(2000, 500);
    EXPECT_TRUE(session.master().stop().ok());
    rig.runForMs(20);

    EXPECT_NEAR(session.switches(), 2.0 * c.rate / c.bufferFrames, 1.5);
    const RampRun run = FindRampRun(rig.recording(0, 0), 0);
    // Split: the first two periods of half 0 are never copied (the cycle copies a period ahead);
    // not split: the first switch's fill plays first.
    EXPECT_EQ(run.firstFrame, c.subBlocks > 1 ? 2 * c.blockSize : 2 * c.bufferFrames);
    EXPECT_GE(run.length, 2u * c.rate - 4 * c.bufferFrames);
}

INSTANTIATE_TEST_SUITE_P(Examples, PeriodSplit,
                         testing::Values(SplitCase{"At44100With256OnePeriod", 44100, 256, 256, 1},
                                         SplitCase{"At44100With384ThreePeriodsOf128", 44100, 384, 128, 3},
                                         SplitCase{"At96000With1024TwoPeriodsOf512", 96000, 1024, 512, 2},
                                         SplitCase{"At48000With2048EightPeriodsOf256", 48000, 2048, 256, 8}),
                         [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// A client that marks a half after the cycle needed its first period (but before the switch
// into that half): the driver notes it late, and the mark copies that period at once, so the
// stream goes on without losing a frame.
TEST(AsioAtTheJacks, ALateMarkCopiesTheHalfsFirstPeriodAtOnce)
{
    AsioRig rig({BoardModel::Tarn});
    ASSERT_TRUE(rig.startRecording(0, 0));
    AsioSession session(rig, 1, 48000, 2048);
    ASSERT_TRUE(session.registerEvents().ok());
    session.start();
    // Eight periods of 256 frames per half (42.7 ms): the fifth switch is marked after 40 ms,
    // when the cycle has already looked for the half's first period (after 37.3 ms).
    session.stream(1000, 500, [](unsigned sw) { return sw == 5 ? 80u : 0u; });
    EXPECT_TRUE(session.lateBeforeMark());
    EXPECT_TRUE(session.lastLateReady().ok());
    EXPECT_FALSE(rig.state(0).late) << "the late mark clears the late flag";
    EXPECT_TRUE(session.master().stop().ok());
    rig.runForMs(20);

    const RampRun run = FindRampRun(rig.recording(0, 0), 0);
    EXPECT_EQ(run.firstFrame, 2 * 256);
    EXPECT_GE(run.length, 48000u - 4 * 2048);
}

}  // namespace
}  // namespace asio_test
