// Streaming through the driver object on booted machines: buffers and their maps on each board,
// start and stop, the buffer switches the driver's events bring, the time information, the
// sample position, the reset request after a buffer-size change and rate changes while streaming.
#include <gtest/gtest.h>

#include <cstring>

#include "asio_machine.h"
#include "control_client.h"
#include "protocol/control_layouts.h"
#include "test_host.h"

namespace asio_driver_test {
namespace {

using filters_test::ControlClient;
using filters_test::ControlFilterPaths;

// A master board's streaming run: the host starts and the test waits for switches.
class Streaming : public ::testing::Test {
protected:
    AsioMachine machine_{{BoardModel::Kestrel}};
};

TEST_F(Streaming, BuffersAreTwoHalvesOfOneBlockAndTheMapsCarryTheHalfLength)
{
    TestHost host;
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({0, 1}, {0, 1}, 256), ASE_OK);
    for (const ASIOBufferInfo& info : host.buffers()) {
        ASSERT_NE(info.buffers[0], nullptr);
        EXPECT_EQ(static_cast<char*>(info.buffers[1]) - static_cast<char*>(info.buffers[0]), 1024);
        EXPECT_EQ(static_cast<std::int32_t*>(info.buffers[1])[255], 0);
    }
    const BoardAsio board = machine_.board(0);
    EXPECT_EQ(board.inputBytes, 1024u);
    EXPECT_EQ(board.outputBytes, 1024u);
    EXPECT_TRUE(board.inputMapped[0] && board.inputMapped[1] && !board.inputMapped[2]);
    EXPECT_TRUE(board.outputMapped[0] && board.outputMapped[1] && !board.outputMapped[2]);
    ASIOChannelInfo info{};
    info.channel = 1;
    info.isInput = ASIOFalse;
    ASSERT_EQ(host.driver()->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOTrue);
    EXPECT_EQ(info.type, ASIOSTInt32LSB);
    info.channel = 2;
    ASSERT_EQ(host.driver()->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse);

    EXPECT_EQ(host.driver()->disposeBuffers(), ASE_OK);
    const BoardAsio after = machine_.board(0);
    EXPECT_FALSE(after.inputMapped[0] || after.outputMapped[0]);
}

struct BadBuffers {
    const char* name;
    std::vector<LONG> inputs;
    std::vector<LONG> outputs;
    LONG frames;
};

class CreateBuffersRefuses : public ::testing::TestWithParam<BadBuffers> {
protected:
    AsioMachine machine_{{BoardModel::Kestrel}};
};

TEST_P(CreateBuffersRefuses, WithAnInvalidParameterAndLeavesNoBufferMapped)
{
    TestHost host;
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    EXPECT_EQ(host.createBuffers(GetParam().inputs, GetParam().outputs, GetParam().frames), ASE_InvalidParameter);
    const BoardAsio board = machine_.board(0);
    for (unsigned c = 0; c < board.inputMapped.size(); ++c) {
        EXPECT_FALSE(board.inputMapped[c]) << "input " << c;
        EXPECT_FALSE(board.outputMapped[c]) << "output " << c;
    }
    ASIOChannelInfo info{};
    info.channel = 0;
    info.isInput = ASIOTrue;
    ASSERT_EQ(host.driver()->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse);
    EXPECT_EQ(host.driver()->start(), ASE_NotPresent);
}

// The Varnock Kestrel has 8 inputs and 6 outputs.
INSTANTIATE_TEST_SUITE_P(
    Kestrel, CreateBuffersRefuses,
    ::testing::Values(BadBuffers{"AnInputOnChannelTotalInputs", {0, 8}, {0}, 256},
                      BadBuffers{"AnOutputOnChannelTotalOutputs", {0}, {0, 6}, 256},
                      BadBuffers{"ANegativeChannel", {-1}, {0}, 256},
                      BadBuffers{"TheSameChannelTwice", {0, 0}, {}, 256},
                      BadBuffers{"ASizeTheBoardsDoNotRun", {0}, {0}, 300},
                      BadBuffers{"NoFrames", {0}, {0}, 0}),
    [](const ::testing::TestParamInfo<BadBuffers>& info) { return std::string(info.param.name); });

TEST_F(Streaming, StartBeforeCreateBuffersIsRefusedAsNotPresent)
{
    TestHost host;
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    EXPECT_EQ(host.driver()->start(), ASE_NotPresent);
    EXPECT_EQ(host.driver()->stop(), ASE_OK);
}

struct SwitchCase {
    const char* name;
    LONG frames;
    LONG firstIndex;  // the half the driver completes first
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class BufferSwitches : public ::testing::TestWithParam<SwitchCase> {
protected:
    AsioMachine machine_{{BoardModel::Kestrel}};
};

// The driver sets event A when it completes half 1 and event B for half 0. Unsplit (one period
// per buffer) it completes half 1 first; split into periods, half 0.
TEST_P(BufferSwitches, FollowEventAToHalfOneAndEventBToHalfZeroWithTimeFlagsSeven)
{
    const LONG frames = GetParam().frames;
    TestHost host(true);
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({0}, {0, 1}, frames), ASE_OK);
    ASSERT_EQ(host.driver()->start(), ASE_OK);
    EXPECT_TRUE(machine_.board(0).running);
    ASSERT_TRUE(host.waitForSwitches(4));
    EXPECT_EQ(host.driver()->stop(), ASE_OK);
    EXPECT_FALSE(machine_.board(0).running);
    const std::vector<Switch> switches = host.switches();
    ASSERT_GE(switches.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("switch " + std::to_string(i));
        EXPECT_EQ(switches[i].index, i % 2 == 0 ? GetParam().firstIndex : 1 - GetParam().firstIndex);
        EXPECT_TRUE(switches[i].timeInfo);
        EXPECT_EQ(switches[i].flags, 7u);
        EXPECT_EQ(switches[i].directProcess, ASIOTrue);
        EXPECT_EQ(switches[i].position, static_cast<std::uint64_t>(frames) * (i + 1));
    }
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    ASSERT_EQ(host.driver()->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi, 0u);
    EXPECT_EQ(position.lo, static_cast<std::uint64_t>(frames) * switches.size());
    EXPECT_GT(stamp.lo | stamp.hi, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    At44100, BufferSwitches,
    ::testing::Values(SwitchCase{"OnePeriodPerBufferOf256", 256, 1}, SwitchCase{"TwoPeriodsPerBufferOf512", 512, 0}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(Streaming, AHostWithoutTimeInformationGetsBufferSwitchAndThePositionOfEachBuffer)
{
    TestHost host(false);
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({}, {0, 1}, 512), ASE_OK);
    ASSERT_EQ(host.driver()->start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitches(3));
    EXPECT_EQ(host.driver()->stop(), ASE_OK);
    const std::vector<Switch> switches = host.switches();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(switches[i].timeInfo);
        EXPECT_EQ(switches[i].position, 512u * (i + 1));
    }
}

TEST_F(Streaming, ARateChangeIsReportedOnceWithFlags0x17AndToTheHost)
{
    TestHost host(true);
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({0}, {0}, 256), ASE_OK);
    ASSERT_EQ(host.driver()->start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitches(2));
    host.markReady(false);
    EXPECT_EQ(host.driver()->setSampleRate(48000.0), ASE_OK);
    host.markReady(true);
    const std::size_t before = host.switches().size();
    ASSERT_TRUE(host.waitForSwitches(before + 3));
    EXPECT_EQ(host.driver()->stop(), ASE_OK);
    const std::vector<Switch> switches = host.switches();
    EXPECT_EQ(switches[before].flags, 0x17u);
    EXPECT_EQ(switches[before + 1].flags, 0x07u);
    EXPECT_EQ(host.rateChanges(), std::vector<double>{48000.0});
    EXPECT_EQ(machine_.sampleRate(0), 48000u);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(host.driver()->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
}

TEST_F(Streaming, ABufferSizeChangeFromTheControlPanelBringsOneResetRequest)
{
    TestHost host(true);
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({0}, {0}, 256), ASE_OK);
    ASSERT_EQ(host.driver()->start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitches(2));
    {
        ControlClient panel(ControlFilterPaths().at(0));
        ASSERT_TRUE(panel.setValue(protocol::BufferSize, 512).ok());
    }
    const std::size_t before = host.switches().size();
    ASSERT_TRUE(host.waitForSwitches(before + 4));
    EXPECT_EQ(host.driver()->stop(), ASE_OK);
    EXPECT_EQ(host.resetRequests(), 1u);
}

TEST_F(Streaming, ASecondCreateBuffersReplacesTheFirstCallsBuffers)
{
    TestHost host;
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({0, 1}, {0}, 256), ASE_OK);
    ASSERT_EQ(host.createBuffers({2}, {3}, 128), ASE_OK);
    const BoardAsio board = machine_.board(0);
    EXPECT_FALSE(board.inputMapped[0] || board.inputMapped[1] || board.outputMapped[0]);
    EXPECT_TRUE(board.inputMapped[2] && board.outputMapped[3]);
    EXPECT_EQ(board.inputBytes, 512u);
    ASSERT_EQ(host.driver()->start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitches(2));
    EXPECT_EQ(host.switches()[1].position, 256u);
}

// A host that releases the object while it streams, without stop or disposeBuffers.
TEST_F(Streaming, TheLastReleaseStopsUnmapsAndClosesBothHandlesOfEveryBoard)
{
    {
        TestHost host;
        EXPECT_EQ(machine_.openFiles(), 2u);
        ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
        ASSERT_EQ(host.createBuffers({0}, {0}, 256), ASE_OK);
        ASSERT_EQ(host.driver()->start(), ASE_OK);
        ASSERT_TRUE(host.waitForSwitches(2));
    }
    EXPECT_EQ(machine_.openFiles(), 0u);
    const BoardAsio board = machine_.board(0);
    EXPECT_FALSE(board.running);
    EXPECT_FALSE(board.notifyAttached);
    EXPECT_FALSE(board.inputMapped[0] || board.outputMapped[0]);
}

class TwoBoards : public ::testing::Test {
protected:
    // Board 0 the Varnock Kestrel (8 in, 6 out), board 1 the Orvik Tarn (12 in, 10 out).
    AsioMachine machine_{{BoardModel::Kestrel, BoardModel::Tarn}};
};

TEST_F(TwoBoards, TheSecondBoardsChannelsGoToItsOwnMapFromPositionZero)
{
    TestHost host;
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({8, 9}, {0}, 256), ASE_OK);
    const BoardAsio master = machine_.board(0);
    const BoardAsio second = machine_.board(1);
    EXPECT_TRUE(second.inputMapped[0] && second.inputMapped[1] && !second.inputMapped[2]);
    EXPECT_FALSE(master.inputMapped[0] || master.inputMapped[1]);
    EXPECT_TRUE(master.outputMapped[0]);
    EXPECT_FALSE(second.outputMapped[0]);
}

TEST_F(TwoBoards, ARateTheSecondBoardRefusesGivesNoClockYetTheHostHearsOfTheNewRate)
{
    TestHost host;
    ASSERT_EQ(host.driver()->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.createBuffers({0}, {0}, 256), ASE_OK);
    // Another client streams ASIO on the second board alone: it still could run 48000 Hz, but
    // refuses to change while it streams.
    ControlClient other(ControlFilterPaths().at(1));
    ASSERT_TRUE(other.setValue(protocol::AsioStart, 0).ok());
    EXPECT_EQ(host.driver()->canSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(host.driver()->setSampleRate(48000.0), ASE_NoClock);
    EXPECT_EQ(host.rateChanges(), std::vector<double>{48000.0});
    EXPECT_EQ(machine_.sampleRate(0), 48000u);
    EXPECT_EQ(machine_.sampleRate(1), 44100u);
    EXPECT_TRUE(other.setValue(protocol::AsioStop, 0).ok());
}

}  // namespace
}  // namespace asio_driver_test
