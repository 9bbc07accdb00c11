// The MIDI UART primitives: the reset at start on the models that need it, sending with a full
// queue, the receive records and the output entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chips_fixture.h"
#include "sim/envy24_family.h"

namespace driver_chips_test {
namespace {

// Exercises the driver's MIDI UART calls against the simulated controller, which records commands
// and transmitted bytes and accepts injected input. Sending is checked by comparing the transmit
// record before and after, with simulated time run forward in between so that the queue can drain.
// Receiving is checked by injecting bytes and reading them one record at a time until none is
// left. Contains searches such a record for one byte.
bool Contains(const std::vector<std::uint8_t>& bytes, std::uint8_t value)
{
    return std::find(bytes.begin(), bytes.end(), value) != bytes.end();
}

TEST(MidiUart, ResetAtStartRunsOnlyOnTheModelsThatNeedIt)
{
    struct Case {
        BoardModel model;
        bool resets;
    };
    for (const Case& c : {Case{BoardModel::Mere, true}, Case{BoardModel::Loch, true}, Case{BoardModel::Kestrel, false},
                          Case{BoardModel::Brook, false}}) {
        SCOPED_TRACE(std::string(sim::boards::commandLineName(c.model)));
        OneBoard board(c.model);
        board.Boot();
        if (HasFatalFailure())
            return;
        // 0xFF is the UART's reset command, so its presence in the command record shows whether
        // the start issued a reset.
        EXPECT_EQ(Contains(board.Controller().midiCommands(), 0xFF), c.resets);
        // The UART's answer to the reset was taken, so nothing waits in the receive queue.
        EXPECT_EQ(board.Controller().midiReceiveQueued(), 0u);
    }
}

TEST(MidiUart, BytesTheFullQueueRefusesAreNotWritten)
{
    for (BoardModel model : {BoardModel::Kestrel, BoardModel::Loch}) {
        SCOPED_TRACE(std::string(sim::boards::commandLineName(model)));
        OneBoard board(model);
        board.Boot();
        if (HasFatalFailure())
            return;
        CEnvy24Hardware* hw = board.Hardware();
        // The record runs from power-on, so only the growth since here counts.
        const std::size_t sentBefore = board.Controller().midiTransmitted().size();
        std::size_t accepted = 0;
        bool refused = false;
        // Forty bytes are more than the queue takes, so at least one write must be refused.
        for (int i = 0; i < 40; ++i) {
            if (NT_SUCCESS(hw->WriteMidi(static_cast<UCHAR>(i), FALSE)))
                ++accepted;
            else
                refused = true;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(hw->MidiOutputSpace(), 0u);
        // A MIDI byte is ten bits at 31250 baud, or 320 microseconds. Forty bytes need 12.8 ms,
        // well within the 40 ms given.
        board.pc->runFor(40 * sim::kNanosPerMilli);
        // Equal counts mean that each accepted byte went out and that no refused byte was queued
        // after all.
        EXPECT_EQ(board.Controller().midiTransmitted().size() - sentBefore, accepted);
        // Empty again: the Envy24HT reports two bytes of room, the Envy24 one.
        EXPECT_EQ(hw->MidiOutputSpace(), model == BoardModel::Loch ? 2u : 1u);
    }
}

TEST(MidiUart, ReadMidiByteFillsTheRecordWhileBytesWait)
{
    OneBoard board(BoardModel::Loch);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    const std::uint8_t input[] = {0x90, 0x40};
    board.Controller().injectMidiInput(input);

    kestrel::MIDI_INPUT_RECORD first = {};
    kestrel::MIDI_INPUT_RECORD second = {};
    kestrel::MIDI_INPUT_RECORD none = {};
    ASSERT_EQ(hw->ReadMidiByte(&first), 1u);
    ASSERT_EQ(hw->ReadMidiByte(&second), 1u);
    // With the queue empty the call returns 0 and leaves the record marked as not valid.
    EXPECT_EQ(hw->ReadMidiByte(&none), 0u);
    EXPECT_EQ(first.Valid, 1u);
    EXPECT_EQ(first.Data, 0x90u);
    EXPECT_EQ(first.Tag, 13u);
    EXPECT_EQ(second.Data, 0x40u);
    EXPECT_GT(first.Time, 0u);
    // Two bytes may carry the same time, but time must not run backwards.
    EXPECT_GE(second.Time, first.Time);
    EXPECT_EQ(none.Valid, 0u);
}

TEST(MidiUart, WriteMidiBytesSendsTheBytesOfEveryEntry)
{
    OneBoard board(BoardModel::Mere);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    const std::size_t sentBefore = board.Controller().midiTransmitted().size();
    kestrel::MIDI_OUTPUT_ENTRY entries[2] = {};
    entries[0].Length = 3;
    entries[0].Data[0] = 0x90;
    entries[0].Data[1] = 0x3C;
    entries[0].Data[2] = 0x7F;
    entries[1].Length = 1;
    entries[1].Data[0] = 0xF8;
    // The result is 1 for two entries and four bytes, so it is not a count of either.
    EXPECT_EQ(hw->WriteMidiBytes(2, entries), 1u);
    board.pc->runFor(10 * sim::kNanosPerMilli);
    const auto sent = board.Controller().midiTransmitted();
    // Must stop the test on a mismatch, because the iterator arithmetic below needs at least four
    // bytes.
    ASSERT_EQ(sent.size() - sentBefore, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(sent.end() - 4, sent.end()),
              (std::vector<std::uint8_t>{0x90, 0x3C, 0x7F, 0xF8}));
}

}  // namespace
}  // namespace driver_chips_test
