// The transceiver's 4-wire port driven by hand: writes, reads answered bit by bit on line 2,
// the identification register, and the channel-status block in IEC 60958 order.
#include <gtest/gtest.h>

#include "board_rig.h"

namespace sim::boards::test {
namespace {

class KestrelTransceiver : public ::testing::Test {
protected:
    void SetUp() override { rig.setupGpio(0x7B, 0x70); }

    void writeRegisters(std::uint8_t reg, std::initializer_list<std::uint8_t> values) {
        rig.set(4, false);
        rig.wait(kMicro);
        rig.clock1Byte(0x20);
        rig.clock1Byte(reg);
        for (std::uint8_t value : values) rig.clock1Byte(value);
        rig.set(4, true);
        rig.wait(kMicro);
    }
    std::uint8_t readRegister(std::uint8_t reg) {
        rig.set(4, false);
        rig.wait(kMicro);
        rig.clock1Byte(0x20);
        rig.clock1Byte(reg);
        rig.set(4, true);
        rig.set(4, false);
        rig.clock1Byte(0x21);
        const std::uint8_t value = rig.clock1Read();
        rig.set(4, true);
        rig.wait(kMicro);
        return value;
    }

    BoardRig rig{BoardModel::Kestrel};
};

TEST_F(KestrelTransceiver, AnswersItsIdentificationOnLine2) {
    EXPECT_EQ(readRegister(127), 0x71);
}

TEST_F(KestrelTransceiver, AWrittenRegisterReadsBack) {
    writeRegisters(5, {0x05});
    writeRegisters(18, {0x18});
    EXPECT_EQ(readRegister(5), 0x05);
    EXPECT_EQ(readRegister(18), 0x18);
    EXPECT_EQ(rig.board->transceiver().registers[18], 0x18);
}

TEST_F(KestrelTransceiver, IdentificationIgnoresWrites) {
    writeRegisters(127, {0x00});
    EXPECT_EQ(readRegister(127), 0x71);
    EXPECT_EQ(rig.board->controller().notes().count(ModelNote::Kind::GuestMisuse), 1u);
}

TEST_F(KestrelTransceiver, ChannelStatusIsReportedInIecOrder) {
    // Bytes 0 and 1 of the block as stored: bit order reversed, and the register pointer steps
    // on after each byte of one transaction.
    writeRegisters(32, {0x80, 0x41});
    writeRegisters(55, {0x01});
    const auto status = rig.board->transceiver().channelStatus;
    EXPECT_EQ(status[0], 0x01);
    EXPECT_EQ(status[1], 0x82);
    EXPECT_EQ(status[23], 0x80);
    EXPECT_EQ(status[2], 0x00);
}

TEST_F(KestrelTransceiver, AWordWhileAConverterIsSelectedDoesNotReachIt) {
    rig.set(5, false);  // codec 0, not the transceiver
    rig.clock1Byte(0x20);
    rig.clock1Byte(5);
    rig.clock1Byte(0x33);
    rig.set(5, true);
    EXPECT_EQ(readRegister(5), 0x00);
}

TEST(FellTransceiver, IsSelectedByFieldValue4AndReadAfterReselecting) {
    BoardRig rig(BoardModel::Fell);
    rig.setupGpio(0xFA, 0x70);
    auto field = [&](unsigned value) { rig.write((rig.shadow & ~0x70u) | value << 4); };
    field(4);
    rig.clock1Byte(0x20);
    rig.clock1Byte(127);
    field(7);
    field(4);
    rig.clock1Byte(0x21);
    EXPECT_EQ(rig.clock1Read(), 0x71);
    field(7);
}

TEST(FirstRevisionTarn, HasNoTransceiverToAnswer) {
    BoardRig rig(BoardModel::Tarn);
    rig.setupGpio(0x1F, 0x10);
    rig.set(4, false);
    rig.clock1Byte(0x20);
    rig.clock1Byte(127);
    rig.set(4, true);
    rig.set(4, false);
    rig.clock1Byte(0x21);
    EXPECT_NE(rig.clock1Read(), 0x71);
    EXPECT_FALSE(rig.board->transceiver().present);
}

TEST(LegacyTransmitter, KeepsTheLastEightBitsClockedOnLine2) {
    BoardRig rig(BoardModel::Ford);
    rig.setupGpio(0x1D, 0x00);
    for (std::uint8_t byte : {std::uint8_t{0xFF}, std::uint8_t{0x28}}) {
        for (int bit = 7; bit >= 0; --bit) {
            rig.set(2, false);
            rig.set(3, (byte >> bit) & 1u);
            rig.wait(kMicro);
            rig.set(2, true);
            rig.wait(kMicro);
        }
    }
    EXPECT_EQ(rig.board->legacyTransmitterWord(), 0x28);
}

}  // namespace
}  // namespace sim::boards::test
