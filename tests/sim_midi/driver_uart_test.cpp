// The driver's UART code against the jacks: polled once a millisecond, as the MIDI timer does,
// it reads every byte a full-speed stream brings to the input jack, in order, none lost; the
// bytes it writes leave the output jack one wire time apart.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/envy24_hardware.h"
#include "core/adapter.h"
#include "kt_test/registry_path.h"
#include "machine/machine.h"
#include "midi_rig.h"
#include "sim/boards/board.h"
#include "sim/envy24_family.h"

namespace sim_midi_test {
namespace {

class DriverUartTest : public testing::TestWithParam<ControllerCase> {
protected:
    void SetUp() override {
        machine::MachineConfig config;
        machine::BoardSlot slot;
        slot.model = GetParam().model;
        config.boards = {slot};
        config.registryPath = kt_test::RegistryPathForThisTest("sim_midi");
        pc = std::make_unique<machine::Machine>(config);
        ASSERT_TRUE(NT_SUCCESS(pc->boot()));
        ASSERT_NE(pc->adapter(0), nullptr);
        hw = pc->adapter(0)->Hardware();
        ASSERT_NE(hw, nullptr);
    }

    // Lets time run to `when` as the machine does (kernel work included).
    void runTo(Nanos when) { pc->runFor(when - pc->clock().now()); }

    std::unique_ptr<machine::Machine> pc;
    CEnvy24Hardware* hw = nullptr;
};

TEST_P(DriverUartTest, PollingEveryMillisecondReadsAFullSpeedStreamInOrderWithNothingLost) {
    // A 300-byte system-exclusive message, then a note with running status, back to back.
    sim::MidiByteList stream{{0, 0xF0}};
    for (unsigned i = 0; i < 298; ++i) stream.push_back({0, static_cast<std::uint8_t>(i & 0x7F)});
    stream.push_back({0, 0xF7});
    for (std::uint8_t b : {0x90, 0x3C, 0x64, 0x3E, 0x64}) stream.push_back({0, b});

    const Nanos start = pc->clock().now();
    pc->simBoard(0).midiInput()->play(stream, start);

    std::vector<kestrel::MIDI_INPUT_RECORD> records;
    std::vector<std::size_t> readByPoll;
    for (unsigned poll = 1; poll <= 100; ++poll) {
        runTo(start + poll * kMs);
        kestrel::MIDI_INPUT_RECORD record = {};
        while (hw->ReadMidiByte(&record) == 1) records.push_back(record);
        readByPoll.push_back(records.size());
    }

    // By poll k, floor(k ms / 320 µs) bytes have arrived and all of them have been read.
    EXPECT_EQ(readByPoll[0], 3u);
    EXPECT_EQ(readByPoll[1], 6u);
    EXPECT_EQ(readByPoll[7], 25u);  // the 25th byte arrives exactly at the 8th poll
    EXPECT_EQ(readByPoll[95], 300u);
    EXPECT_EQ(readByPoll[97], 305u);
    ASSERT_EQ(records.size(), stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].Data, stream[i].byte);
        EXPECT_EQ(records[i].Valid, 1u);
        EXPECT_EQ(records[i].Tag, 13u);
        // Read at the first poll at or after its arrival (times in 100-ns units).
        const Nanos arrival = start + (i + 1) * kByteTime;
        const Nanos poll = start + ((arrival - start + kMs - 1) / kMs) * kMs;
        EXPECT_GE(records[i].Time * 100, poll - 100);
        EXPECT_LT(records[i].Time * 100, poll + 20 * kUs);
    }
    EXPECT_EQ(pc->controller(0).midiReceiveOverruns(), 0u);
}

TEST_P(DriverUartTest, BytesTheDriverWritesLeaveTheOutputJackOneWireTimeApart) {
    sim::MidiOutputJack& out = *pc->simBoard(0).midiOutput();
    out.clear();
    kestrel::MIDI_OUTPUT_ENTRY entries[2] = {};
    entries[0].Length = 3;
    entries[0].Data[0] = 0x90;
    entries[0].Data[1] = 0x3C;
    entries[0].Data[2] = 0x7F;
    entries[1].Length = 2;
    entries[1].Data[0] = 0xC0;
    entries[1].Data[1] = 0x05;
    const Nanos before = pc->clock().now();
    EXPECT_EQ(hw->WriteMidiBytes(2, entries), 1u);
    runTo(before + 10 * kMs);

    const sim::MidiByteList sent = out.recorded();
    ASSERT_EQ(sent.size(), 5u);
    const std::uint8_t expected[] = {0x90, 0x3C, 0x7F, 0xC0, 0x05};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].byte, expected[i]);
        if (i > 0) {
            EXPECT_EQ(sent[i].time - sent[i - 1].time, kByteTime) << "byte " << i;
        }
    }
    // The first byte left one wire time after its write, which came after a few port cycles.
    EXPECT_GE(sent[0].time, before + kByteTime);
    EXPECT_LT(sent[0].time, before + kByteTime + 10 * kUs);
}

INSTANTIATE_TEST_SUITE_P(BothControllers, DriverUartTest, testing::ValuesIn(kControllers), controllerName);

}  // namespace
}  // namespace sim_midi_test
