// The ASIO requests one by one, as a client sends them on a board's control filter: mapping,
// buffer-ready marks and the reset request, the sample position, buffer-switch waits and their
// cancellation, and the owner's handle closing mid-stream.
#include "asio_session.h"

namespace asio_test {
namespace {

class AsioRequests : public testing::Test {
protected:
    AsioRig rig{{BoardModel::Tarn}};
    AsioClient client{filters_test::ControlFilterPaths().at(0)};
};

TEST_F(AsioRequests, BufferReadyTakesHalfZeroOrOneOnly)
{
    ClientBuffers outputs(2, 256);
    ASSERT_TRUE(client.mapOutputs(outputs).ok());
    ASSERT_TRUE(client.start().ok());
    EXPECT_TRUE(client.ready(0).ok());
    EXPECT_TRUE(client.ready(1).ok());
    EXPECT_EQ(client.ready(2).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(client.ready(0xFFFFFFFF).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_TRUE(client.stop().ok());
}

// A buffer-size change under mapped buffers asks the client to reset: its marks fail until it
// has read the status flags.
TEST_F(AsioRequests, ABufferSizeChangeWhileMappedFailsTheMarksUntilTheFlagsAreRead)
{
    ClientBuffers outputs(2, 256);
    ASSERT_TRUE(client.mapOutputs(outputs).ok());
    ASSERT_TRUE(client.start().ok());
    ASSERT_TRUE(client.setValue(protocol::BufferSize, 512).ok());
    EXPECT_EQ(client.ready(0).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(client.value(protocol::StatusFlags), 0x10u);
    EXPECT_EQ(client.value(protocol::StatusFlags), 0u);
    EXPECT_TRUE(client.ready(0).ok());
    // The running stream keeps its period; the new size applies at the next start (512 frames
    // at 48000 Hz: two periods of 256).
    EXPECT_EQ(rig.state(0).subBlocks, 1u);
    EXPECT_TRUE(client.stop().ok());
    ASSERT_TRUE(client.start().ok());
    EXPECT_EQ(rig.state(0).blockSize, 256u);
    EXPECT_EQ(rig.state(0).subBlocks, 2u);
    EXPECT_TRUE(client.stop().ok());
}

TEST_F(AsioRequests, SamplePositionIsZeroWhileStoppedAndCountsWhileRunning)
{
    protocol::SAMPLE_POSITION stopped = client.position();
    EXPECT_EQ(stopped.Position, 0);
    EXPECT_EQ(stopped.PerformanceCounter, 0);
    Reply reply = client.get(protocol::SamplePosition, stopped);
    EXPECT_EQ(reply.bytes, 16u);

    AsioSession session(rig, 1, 48000, 256);
    ASSERT_TRUE(session.registerEvents().ok());
    session.start();
    session.stream(100, 500);
    const protocol::SAMPLE_POSITION running = session.master().position();
    // Eighteen or nineteen periods of 256 frames handed over: the 2048-frame block they reached
    // plus the hardware's frame index.
    EXPECT_GE(running.Position, 4096);
    EXPECT_LT(running.Position, 4096 + 2048 + 4 * 256);
    EXPECT_GT(running.PerformanceCounter, 0);
    ASSERT_TRUE(session.master().stop().ok());
    EXPECT_EQ(session.master().position().Position, 0);
}

// A buffer the client does not own is left out; the rest of the request still maps.
TEST_F(AsioRequests, ABufferThatCannotBeLockedIsLeftOutAndTheOthersAreMapped)
{
    ClientBuffers outputs(2, 256);
    rig.refuseProbe(outputs.at(1, 0), 16);
    ASSERT_TRUE(client.mapOutputs(outputs).ok());
    EXPECT_EQ(rig.state(0).mappedOutputs, 3u);
    EXPECT_EQ(rig.mdlBlocks(), 3u);
    // Mapped already: a second request changes nothing.
    ClientBuffers other(4, 256);
    ASSERT_TRUE(client.mapOutputs(other).ok());
    EXPECT_EQ(rig.state(0).mappedOutputs, 3u);
    ASSERT_TRUE(client.command(protocol::AsioUnmapOutputs).ok());
    EXPECT_EQ(rig.state(0).mappedOutputs, 0u);
    EXPECT_EQ(rig.mdlBlocks(), 0u);
}

// Without events the switches come as completed waits: index 0 for half 1, 1 for half 0, with
// the position at the switch.
TEST_F(AsioRequests, WaitsCarryEachSwitchInTurnAndCancelWaitEndsTheOldest)
{
    ClientBuffers outputs(2, 256);
    ASSERT_TRUE(client.mapOutputs(outputs).ok());
    ASSERT_TRUE(client.setValue(protocol::SampleRate, 48000).ok());
    PendingWait first;
    PendingWait second;
    first.send(client.handle());
    second.send(client.handle());
    EXPECT_EQ(first.error, static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_TRUE(rig.state(0).notifyAttached);
    ASSERT_TRUE(client.start().ok());
    rig.runForMs(12);  // two periods of 5.3 ms
    ASSERT_TRUE(first.done());
    ASSERT_TRUE(second.done());
    Reply r1 = first.result(client.handle());
    Reply r2 = second.result(client.handle());
    EXPECT_TRUE(r1.ok());
    EXPECT_EQ(r1.bytes, 24u);
    EXPECT_EQ(first.data.Index, 0u);
    EXPECT_EQ(first.data.Position, 256);
    EXPECT_EQ(second.data.Index, 1u);
    EXPECT_EQ(second.data.Position, 512);
    EXPECT_GT(second.data.PerformanceCounter, first.data.PerformanceCounter);

    PendingWait third;
    third.send(client.handle());
    ASSERT_TRUE(client.command(protocol::CancelWait).ok());
    ASSERT_TRUE(third.done());
    Reply r3 = third.result(client.handle());
    EXPECT_TRUE(r3.ok());
    EXPECT_EQ(r3.bytes, 0u);
    EXPECT_FALSE(rig.state(0).notifyAttached);
    EXPECT_TRUE(client.stop().ok());
}

// With event A alone (not split) half 1 is announced by the event and half 0 by a queued wait.
TEST_F(AsioRequests, EventAAloneAnnouncesHalfOneAndAWaitHalfZero)
{
    ClientBuffers outputs(2, 256);
    ASSERT_TRUE(client.mapOutputs(outputs).ok());
    HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(client.registerEvents(a, nullptr).ok());
    PendingWait wait;
    wait.send(client.handle());
    ASSERT_TRUE(client.start().ok());
    rig.runForMs(6);  // the first period: half 1
    EXPECT_TRUE(filters_test::IsSignalled(a));
    EXPECT_FALSE(wait.done());
    rig.runForMs(6);  // the second: half 0
    EXPECT_FALSE(filters_test::IsSignalled(a));
    ASSERT_TRUE(wait.done());
    EXPECT_EQ(wait.result(client.handle()).bytes, 24u);
    EXPECT_EQ(wait.data.Index, 1u);
    EXPECT_TRUE(client.stop().ok());
    CloseHandle(a);
}

// Events are taken whole or not at all: a handle that is no event fails the request.
TEST_F(AsioRequests, AnEventHandleThatIsNoEventRegistersNothing)
{
    HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(client.registerEvents(a, client.handle()).ok());
    EXPECT_FALSE(rig.state(0).notifyAttached);
    ASSERT_TRUE(client.registerEvents(a, nullptr).ok());
    EXPECT_TRUE(rig.state(0).notifyAttached);
    ASSERT_TRUE(client.command(protocol::AsioReleaseEvents).ok());
    EXPECT_FALSE(rig.state(0).notifyAttached);
    CloseHandle(a);
}

// A wait left on a handle that is not the owner is cancelled when that handle closes.
TEST_F(AsioRequests, AWaitOnAClosingHandleIsCancelled)
{
    ClientBuffers outputs(2, 256);
    ASSERT_TRUE(client.mapOutputs(outputs).ok());
    PendingWait wait;
    {
        AsioClient other(filters_test::ControlFilterPaths().at(0));
        wait.send(other.handle());
        EXPECT_EQ(wait.error, static_cast<DWORD>(ERROR_IO_PENDING));
        EXPECT_FALSE(wait.done());
    }
    ASSERT_TRUE(wait.done());
    EXPECT_EQ(static_cast<LONG>(wait.overlapped.Internal), static_cast<LONG>(0xC0000120));  // STATUS_CANCELLED
}

// Buffers registered for 256 frames while the stream runs 512-frame buffers in two periods: the
// second period would lie past each buffer's end, so it is skipped (silence), never read.
TEST_F(AsioRequests, APeriodPastTheEndOfAShortBufferIsNotRead)
{
    constexpr unsigned kRegistered = 256;
    constexpr std::int32_t kBeyond = 0x7E7E7E00;
    ASSERT_TRUE(client.setValue(protocol::BufferSize, 512).ok());
    auto* block = static_cast<std::int32_t*>(win32::connection()->allocateShared(4 * kRegistered * 4));
    for (unsigned i = 0; i < 4 * kRegistered; ++i)
        block[i] = (i / kRegistered) % 2 == 0 ? RampValue(i, 0) : kBeyond;
    AsioBuffers layout{};
    layout.Buffers[0][0] = reinterpret_cast<ULONG_PTR>(block);
    layout.Buffers[0][1] = reinterpret_cast<ULONG_PTR>(block + 2 * kRegistered);
    layout.BufferBytes = kRegistered * 4;
    ASSERT_TRUE(rig.startRecording(0, 0));
    ASSERT_TRUE(client.mapOutputs(layout).ok());
    HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(client.registerEvents(a, b).ok());
    ASSERT_TRUE(client.start().ok());
    ASSERT_EQ(rig.state(0).subBlocks, 2u);
    for (unsigned step = 0; step < 400; ++step) {
        rig.runForUs(500);
        if (filters_test::IsSignalled(a))
            EXPECT_TRUE(client.ready(1).ok());
        if (filters_test::IsSignalled(b))
            EXPECT_TRUE(client.ready(0).ok());
    }
    ASSERT_TRUE(client.stop().ok());
    const std::vector<std::int32_t> samples = rig.recording(0, 0);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), kBeyond), 0);
    EXPECT_GT(std::count(samples.begin(), samples.end(), RampValue(0, 0)), 0);
    CloseHandle(a);
    CloseHandle(b);
    ASSERT_TRUE(client.command(protocol::AsioUnmapOutputs).ok());
    win32::connection()->freeShared(block);
}

// Only the board with notification attached passes the start on to the group.
TEST(AsioGroupStart, ABoardWithoutNotificationStartsAlone)
{
    AsioRig rig({BoardModel::Tarn, BoardModel::Tarn});
    AsioClient second(filters_test::ControlFilterPaths().at(1));
    ClientBuffers outputs(2, 256);
    ASSERT_TRUE(second.mapOutputs(outputs).ok());
    ASSERT_TRUE(second.start().ok());
    EXPECT_TRUE(rig.state(1).running);
    EXPECT_FALSE(rig.state(0).running);
    EXPECT_FALSE(rig.state(0).dmaRunning);
    ASSERT_TRUE(second.stop().ok());
    EXPECT_FALSE(rig.state(1).dmaRunning);
}

// The owner's handle closing mid-stream stops the stream on both boards, completes its waits with
// no data and unlocks every buffer.
TEST(AsioOwnerClose, ClosingTheOwnersHandleMidStreamReleasesEverything)
{
    AsioRig rig({BoardModel::Tarn, BoardModel::Tarn});
    AsioClient observer(filters_test::ControlFilterPaths().at(0));
    PendingWait wait;
    {
        AsioSession session(rig, 2, 48000, 256);
        ASSERT_TRUE(session.registerEvents().ok());
        session.start();
        session.stream(200, 500);
        EXPECT_EQ(rig.mdlBlocks(), 2u * 2 * 2 * 2);  // two boards, inputs and outputs, 2 channels x 2 halves
        wait.send(session.master().handle());
        EXPECT_EQ(wait.error, static_cast<DWORD>(ERROR_IO_PENDING));
        EXPECT_EQ(observer.value(protocol::Busy), 1u);
    }
    ASSERT_TRUE(wait.done());
    EXPECT_EQ(static_cast<LONG>(wait.overlapped.Internal), 0);
    EXPECT_EQ(wait.overlapped.InternalHigh, 0u);
    EXPECT_EQ(observer.value(protocol::AsioRunning), 0u);
    EXPECT_EQ(observer.value(protocol::Busy), 0u);
    for (std::size_t board = 0; board < 2; ++board) {
        const AsioState state = rig.state(board);
        EXPECT_FALSE(state.running);
        EXPECT_FALSE(state.dmaRunning);
        EXPECT_FALSE(state.notifyAttached);
        EXPECT_EQ(state.mappedOutputs + state.mappedInputs, 0u);
    }
    EXPECT_EQ(rig.mdlBlocks(), 0u);
    rig.runForMs(20);
}

}  // namespace
}  // namespace asio_test
