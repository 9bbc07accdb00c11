// The EEPROM bus and the MIDI UART of the control block.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sim_rig.h"

namespace sim {
namespace {

using Envy24Rig = test::Rig<Envy24Controller>;
using Envy24HtRig = test::Rig<Envy24HtController>;

SerialEeprom kestrelImage() {
    std::vector<std::uint8_t> image(256);
    // The 256 bytes are all different, so a value read back proves which offset was addressed:
    // offset 5 holds 0x45 and 0x80 holds 0xC0. The cast wraps from offset 0xC0 on, which starts
    // again at 0x00.
    for (unsigned i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0x40 + i);
    return SerialEeprom::withContents(image);
}

TEST(EepromBusTest, ReadCompletesExactlyAfterTheTransferTime) {
    Envy24Rig rig(kestrelImage());
    rig.clock.advanceTo(5000);
    // The offset must be in place first, because the write to 0x10 starts the transfer. 0xA0 there
    // reads a byte; 0xA1 writes one.
    rig.writeCcs(0x11, 0x05);
    rig.writeCcs(0x10, 0xA0);

    rig.clock.advanceTo(5000 + 20'000 - 1);
    EXPECT_EQ(rig.ccs(0x13) & 0x03, 0x03u);
    rig.clock.advanceTo(5000 + 20'000);
    EXPECT_EQ(rig.ccs(0x13) & 0x03, 0x00u);
    EXPECT_EQ(rig.ccs(0x12), 0x45u);
    EXPECT_EQ(rig.controller.eeprom().readCount(5), 1u);
    EXPECT_EQ(rig.controller.eeprom().readCount(), 1u);
}

TEST(EepromBusTest, PollingDriverSeesBusTimePass) {
    Envy24HtRig rig(kestrelImage());
    // With a cost per port access the polling itself moves the clock; without it this loop would
    // see no time pass. The limit of 10000 reads ends the loop if busy never clears.
    rig.io.setCycleTime(kDefaultPortCycle);
    rig.writeCcs(0x11, 0x80);
    rig.writeCcs(0x10, 0xA0);
    int busyReads = 0;
    while ((rig.ccs(0x13) & 0x03) != 0 && busyReads < 10000) ++busyReads;
    // The start write ends 250 ns after it began; 20 µs later the 79th read still sees busy.
    EXPECT_EQ(busyReads, 79);
    EXPECT_EQ(rig.ccs(0x12), 0xC0u);
}

TEST(EepromBusTest, WriteStoresTheDataByte) {
    Envy24Rig rig(kestrelImage());
    rig.writeCcs(0x11, 0x07);
    // The data byte, like the offset, has to be set before the command goes out.
    rig.writeCcs(0x12, 0x5A);
    rig.writeCcs(0x10, 0xA1);
    rig.clock.advanceBy(20'000);
    EXPECT_EQ(rig.ccs(0x13) & 0x01, 0x00u);
    EXPECT_EQ(rig.controller.eeprom().at(7), 0x5A);
    EXPECT_EQ(rig.controller.eeprom().writeCount(), 1u);
}

TEST(EepromBusTest, NoEepromMeansBusyNeverClears) {
    Envy24Rig rig;  // no EEPROM fitted
    rig.writeCcs(0x11, 0x04);
    rig.writeCcs(0x10, 0xA0);
    rig.clock.advanceBy(100 * kNanosPerMilli);
    // Both low bits remain set after 5000 times the usual 20 µs, so a driver needs its own
    // timeout.
    EXPECT_EQ(rig.ccs(0x13) & 0x03, 0x03u);
}

TEST(EepromBusTest, UnknownDeviceAddressIsNotAnswered) {
    Envy24Rig rig(kestrelImage());
    rig.writeCcs(0x10, 0xA4);
    rig.clock.advanceBy(kNanosPerMilli);
    // To the driver this looks the same as having no EEPROM, although one is fitted.
    EXPECT_EQ(rig.ccs(0x13) & 0x03, 0x03u);
    EXPECT_EQ(rig.controller.eeprom().readCount(), 0u);
}

TEST(MidiUartTest, Envy24StatusBitsFollowTheQueues) {
    Envy24Rig rig;
    EXPECT_EQ(rig.ccs(0x0D), 0x80u);  // nothing received, can accept

    // Sixteen bytes, 0x90 to 0x9F, fill the transmit queue. A byte lasts 320 µs, ten bits at
    // MIDI's 31250 baud, so after that time one place is free.
    for (int i = 0; i < 16; ++i) rig.writeCcs(0x0C, 0x90 + i);
    EXPECT_EQ(rig.ccs(0x0D) & 0x40, 0x40u);  // full
    rig.clock.advanceBy(320 * kNanosPerMicro);  // one byte on the wire
    EXPECT_EQ(rig.ccs(0x0D) & 0x40, 0x00u);
    EXPECT_EQ(rig.controller.midiTransmitted(), (std::vector<std::uint8_t>{0x90}));

    const std::array<std::uint8_t, 2> input{0xF8, 0x3C};
    rig.controller.injectMidiInput(input);
    // Bit 0x80 means the receive queue is empty, so it goes low while bytes wait. Reading 0x0C
    // takes a byte off the queue, which makes the order of the next checks matter.
    EXPECT_EQ(rig.ccs(0x0D) & 0x80, 0x00u);
    EXPECT_EQ(rig.ccs(0x0C), 0xF8u);
    EXPECT_EQ(rig.ccs(0x0C), 0x3Cu);
    EXPECT_EQ(rig.ccs(0x0D) & 0x80, 0x80u);
}

TEST(MidiUartTest, ResetCommandEmptiesTheQueuesAndAcknowledges) {
    Envy24Rig rig;
    const std::array<std::uint8_t, 3> input{1, 2, 3};
    rig.controller.injectMidiInput(input);
    rig.writeCcs(0x0C, 0x90);
    rig.writeCcs(0x0D, 0xFF);

    EXPECT_EQ(rig.controller.midiTransmitQueued(), 0u);
    // The three injected bytes are gone, and the acknowledgement 0xFE is the only byte left to
    // read.
    EXPECT_EQ(rig.ccs(0x0C), 0xFEu);
    EXPECT_EQ(rig.ccs(0x0D) & 0x80, 0x80u);
    EXPECT_EQ(rig.controller.midiCommands(), (std::vector<std::uint8_t>{0xFF}));
}

TEST(MidiUartTest, Envy24HtCountsQueuedBytes) {
    Envy24HtRig rig;
    for (int i = 0; i < 16; ++i) rig.writeCcs(0x0C, i);
    EXPECT_EQ(rig.ccs(0x0A), 16u);
    rig.writeCcs(0x0C, 0x77);  // one too many: dropped, and the driver was wrong to send it
    EXPECT_EQ(rig.ccs(0x0A), 16u);
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::GuestMisuse), 1u);
    rig.clock.advanceBy(3 * 320 * kNanosPerMicro);
    // A byte is counted until its 320 µs on the wire are over, so three byte times bring 16 down
    // to 13.
    EXPECT_EQ(rig.ccs(0x0A), 13u);

    const std::array<std::uint8_t, 2> input{0xB0, 0x07};
    rig.controller.injectMidiInput(input);
    EXPECT_EQ(rig.ccs(0x0B), 2u);
    EXPECT_EQ(rig.ccs(0x0C), 0xB0u);
    EXPECT_EQ(rig.ccs(0x0B), 1u);
}

}  // namespace
}  // namespace sim
