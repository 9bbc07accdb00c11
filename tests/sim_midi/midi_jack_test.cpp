// The MIDI jacks on both controllers: bytes reach the receiver and leave the transmitter at the
// wire rate, a full receive queue loses the bytes that meet it, and the UART carries running
// status, real-time and system-exclusive bytes as they are.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "midi_rig.h"
#include "sim/boards/board_model.h"

namespace sim_midi_test {
namespace {

using sim::MidiByteList;
using sim::TimedMidiByte;

class MidiJackTest : public testing::TestWithParam<ControllerCase> {
protected:
    MidiRig rig{GetParam().model};
};

TEST_P(MidiJackTest, InputBytesArriveOneWireTimeApartAndALaterByteAtItsOwnTime) {
    const Nanos start = 2 * kMs;
    rig.in().play(joined({at(0, {0x90, 0x3C, 0x64}), at(5 * kMs, {0xF8})}), start);

    for (std::size_t n = 1; n <= 3; ++n) {
        rig.clock.advanceTo(start + n * kByteTime - 1);
        EXPECT_EQ(rig.queued(), n - 1) << "just before byte " << n;
        rig.clock.advanceTo(start + n * kByteTime);
        EXPECT_EQ(rig.queued(), n) << "at byte " << n;
    }
    EXPECT_TRUE(rig.byteWaiting());
    // The wire has been free since 960 µs: the clock byte starts at its own time.
    rig.clock.advanceTo(start + 5 * kMs + kByteTime - 1);
    EXPECT_EQ(rig.queued(), 3u);
    EXPECT_EQ(rig.in().nextArrival(), start + 5 * kMs + kByteTime);
    rig.clock.advanceTo(start + 5 * kMs + kByteTime);
    EXPECT_EQ(rig.in().delivered(), 4u);
    EXPECT_EQ(rig.in().pending(), 0u);
    EXPECT_EQ(rig.readAll(), (std::vector<std::uint8_t>{0x90, 0x3C, 0x64, 0xF8}));
    EXPECT_FALSE(rig.byteWaiting());
}

TEST_P(MidiJackTest, OutputBytesAreRecordedAtTheMomentTheyLeaveTheWire) {
    const Nanos written = 3 * kMs;
    rig.clock.advanceTo(written);
    rig.send({0x90, 0x3C, 0x64});
    EXPECT_EQ(rig.board->controller().midiTransmitQueued(), 3u);

    rig.clock.advanceTo(written + kByteTime - 1);
    EXPECT_TRUE(rig.out().recorded().empty());
    rig.clock.advanceTo(written + kByteTime);
    EXPECT_EQ(rig.out().recorded(), (MidiByteList{{written + kByteTime, 0x90}}));
    EXPECT_EQ(rig.board->controller().midiTransmitQueued(), 2u);
    rig.clock.advanceTo(written + 3 * kByteTime - 1);
    EXPECT_EQ(rig.out().recorded().size(), 2u);

    // A byte written to an idle transmitter takes one wire time from its write.
    const Nanos later = written + 10 * kMs + 7;
    rig.clock.advanceTo(later);
    rig.send({0xFE});
    rig.clock.advanceTo(later + kByteTime);
    EXPECT_EQ(rig.out().recorded(), (MidiByteList{{written + kByteTime, 0x90},
                                                  {written + 2 * kByteTime, 0x3C},
                                                  {written + 3 * kByteTime, 0x64},
                                                  {later + kByteTime, 0xFE}}));
}

TEST_P(MidiJackTest, AFullReceiveQueueLosesTheBytesThatMeetItAndKeepsTheQueuedOnes) {
    MidiByteList burst;
    for (unsigned i = 0; i < 70; ++i) burst.push_back({0, static_cast<std::uint8_t>(i)});
    rig.in().play(burst, 0);

    rig.clock.advanceTo(64 * kByteTime);
    EXPECT_EQ(rig.queued(), 64u);
    EXPECT_EQ(rig.board->controller().midiReceiveOverruns(), 0u);
    if (rig.ht()) {
        EXPECT_EQ(rig.ccs(sim::midi::kReceiveCount), 64u);
    }
    rig.clock.advanceTo(65 * kByteTime);
    EXPECT_EQ(rig.queued(), 64u);
    EXPECT_EQ(rig.board->controller().midiReceiveOverruns(), 1u);
    rig.clock.advanceTo(70 * kByteTime);
    EXPECT_EQ(rig.board->controller().midiReceiveOverruns(), 6u);

    std::vector<std::uint8_t> expected;
    for (unsigned i = 0; i < 64; ++i) expected.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(rig.readAll(), expected);
    // Room again: the next byte is taken.
    rig.in().play(at(0, {0x7F}), 0);
    rig.clock.advanceBy(kByteTime);
    EXPECT_EQ(rig.readAll(), (std::vector<std::uint8_t>{0x7F}));
    EXPECT_EQ(rig.board->controller().notes().count(sim::ModelNote::Kind::Unimplemented), 0u);
}

TEST_P(MidiJackTest, RunningStatusRealTimeAndSystemExclusiveBytesPassThroughUntouched) {
    // Running status, a clock inside a note message, active sensing, a short system-exclusive.
    const std::vector<std::uint8_t> stream{0x90, 0x3C, 0x64, 0x3E, 0x64, 0x90, 0x40, 0xF8, 0x7F,
                                           0xFE, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x40, 0x00};
    MidiByteList list;
    for (std::uint8_t b : stream) list.push_back({0, b});
    rig.in().play(list, 0);
    rig.clock.advanceBy(stream.size() * kByteTime);
    EXPECT_EQ(rig.readAll(), stream);

    for (std::uint8_t b : stream) {
        rig.writeCcs(sim::midi::kData, b);
        rig.clock.advanceBy(kByteTime);  // never more than one byte queued
    }
    std::vector<std::uint8_t> sent;
    for (const TimedMidiByte& b : rig.out().recorded()) sent.push_back(b.byte);
    EXPECT_EQ(sent, stream);
}

TEST_P(MidiJackTest, ANewSourceLosesTheByteOnTheWireAndStartsWhenItsTimeIsOver) {
    rig.in().play(at(0, {0x90, 0x3C, 0x64}), 0);
    rig.clock.advanceTo(100 * kUs);  // the first byte is half sent
    rig.in().play(at(0, {0xC0, 0x05}), 0);
    EXPECT_EQ(rig.in().nextArrival(), 2 * kByteTime);
    rig.clock.advanceTo(3 * kByteTime);
    EXPECT_EQ(rig.readAll(), (std::vector<std::uint8_t>{0xC0, 0x05}));

    rig.in().play(at(0, {0x80, 0x3C, 0x00}), 0);
    rig.in().stop();
    rig.clock.advanceBy(10 * kMs);
    EXPECT_FALSE(rig.byteWaiting());
    EXPECT_EQ(rig.in().pending(), 0u);
    EXPECT_EQ(rig.in().nextArrival(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(BothControllers, MidiJackTest, testing::ValuesIn(kControllers), controllerName);

TEST(MidiJacks, OnlyTheBoardsWithMidiPortsHaveThem) {
    const std::set<BoardModel> withPorts{BoardModel::Tarn, BoardModel::TarnR2, BoardModel::Fell, BoardModel::Mere,
                                         BoardModel::Loch};
    for (BoardModel model : sim::boards::kAllBoardModels) {
        SCOPED_TRACE(std::string(sim::boards::commandLineName(model)));
        MidiRig rig(model);
        const bool expected = withPorts.count(model) != 0;
        EXPECT_EQ(rig.board->midiInput() != nullptr, expected);
        EXPECT_EQ(rig.board->midiOutput() != nullptr, expected);
    }
}

}  // namespace
}  // namespace sim_midi_test
