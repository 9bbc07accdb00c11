// The EEPROM image and what it configures, the byte reads of the upper half, and the register
// access kinds.

#include <gtest/gtest.h>

#include "board/envy24_registers.h"
#include "chips_fixture.h"
#include "sim/envy24_family.h"

namespace driver_chips_test {
namespace {

using kestrel::kRegisterCcs;
using kestrel::kRegisterEeprom;
using kestrel::kRegisterIndexed;
using kestrel::kRegisterMt;

// Follows the EEPROM's bytes from the chip into the driver's image, the controller's PCI
// configuration and the GPIO directions, and checks the driver's byte and register access at its
// limits. Tests that only need a started board call Boot. A test that changes what the driver
// reads at start goes through power-on, driver load and board start by hand, with the change in
// between. A missing EEPROM is not an error: the board still starts, with zeros in place of the
// data.
TEST(Eeprom, EepromThatNeverAnswersGivesZeroImageAndAllLinesAsInputs)
{
    // Each pass builds its own machine, and the previous one is destroyed before OneBoard removes
    // the registry store again.
    for (BoardModel model : {BoardModel::Kestrel, BoardModel::Loch}) {
        SCOPED_TRACE(std::string(sim::boards::commandLineName(model)));
        OneBoard board(model, /*eepromFitted=*/false);
        board.Boot();
        if (HasFatalFailure())
            return;
        const UCHAR* image = board.Hardware()->EepromImage();
        for (ULONG i = 0; i < kestrel::kEepromImageBytes; ++i)
            EXPECT_EQ(image[i], 0) << "byte " << i;
        // A zero direction bit makes the line an input, so with no EEPROM data the driver drives
        // no line.
        EXPECT_EQ(board.Chips().gpio().direction, 0u);
    }
}

TEST(Eeprom, ZeroImageWritesAZeroControllerConfiguration)
{
    OneBoard board(BoardModel::Kestrel, /*eepromFitted=*/false);
    board.Boot();
    if (HasFatalFailure())
        return;
    // The four configuration bytes come from the image, so a zero image must end up as a zero
    // register and not as some built-in default.
    EXPECT_EQ(board.Controller().config().read(kestrel::envy24::kPciControllerConfiguration, 4), 0u);
}

TEST(Eeprom, ConfigurationBytesReachTheController)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    const auto& configuration = sim::boards::profileOf(BoardModel::Kestrel).configuration;
    // Byte 0 of the profile is the lowest byte of the 32-bit register. The cast keeps the top
    // byte's shift unsigned, so a value of 0x80 or more does not run into the sign bit of an int.
    const std::uint32_t expected = configuration[0] | (configuration[1] << 8) | (configuration[2] << 16) |
                                   (static_cast<std::uint32_t>(configuration[3]) << 24);
    EXPECT_EQ(board.Controller().config().read(kestrel::envy24::kPciControllerConfiguration, 4), expected);
}

TEST(Eeprom, Envy24SizeByteOf60IsReadOnlyUpToByte43)
{
    OneBoard board(BoardModel::Kestrel);
    // The EEPROM must be changed after power-on but before the driver loads, because the image is
    // read during the start. Boot would do all of this in one go.
    board.pc->powerOn();
    sim::SerialEeprom& eeprom = board.Controller().eeprom();
    // Byte 4 is the size byte. It claims 60 bytes, and the image keeps that 60, yet reading ends
    // at byte 43.
    eeprom.writeByte(4, 60);
    eeprom.writeByte(43, 0x5A);
    eeprom.writeByte(44, 0xA5);
    ASSERT_TRUE(NT_SUCCESS(board.pc->loadDriver()));
    board.pc->startBoards();
    ASSERT_NE(board.Hardware(), nullptr);

    EXPECT_EQ(board.Hardware()->EepromImage()[4], 60);
    EXPECT_EQ(board.Hardware()->EepromImage()[43], 0x5A);
    // The read counters tell a byte that was never fetched from one that was fetched and dropped.
    // Byte 43 may be read more than once.
    EXPECT_GE(eeprom.readCount(43), 1u);
    EXPECT_EQ(eeprom.readCount(44), 0u);
}

// The index is relative to the upper half: index 0 reads address 128 and index 127 reads address
// 255. Index 128 would be address 256, so it is refused and the caller's value stays as it was.
TEST(Eeprom, ReadEepromByteReadsTheUpperHalf)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    // Written after the boot, so the values can only come from a read of the chip and not from
    // anything loaded at start.
    board.Controller().eeprom().writeByte(255, 0xC3);
    board.Controller().eeprom().writeByte(128, 0x3C);
    ULONG value = 0;
    EXPECT_EQ(board.Hardware()->ReadEepromByte(127, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0xC3u);
    EXPECT_EQ(board.Hardware()->ReadEepromByte(0, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x3Cu);
    value = 7;
    EXPECT_EQ(board.Hardware()->ReadEepromByte(128, &value), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(value, 7u);
}

// The status does not tell a missing EEPROM from a stored zero; both give success and 0. The
// initial 7 shows that the zero was really written.
TEST(Eeprom, ReadEepromByteWithoutAnswerGivesZeroWithSuccess)
{
    OneBoard board(BoardModel::Kestrel, /*eepromFitted=*/false);
    board.Boot();
    if (HasFatalFailure())
        return;
    ULONG value = 7;
    EXPECT_EQ(board.Hardware()->ReadEepromByte(5, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0u);
}

TEST(RegisterKinds, EachKindReachesItsBlockAndUnknownKindsOrCountsDoNothing)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    sim::SerialEeprom& eeprom = board.Controller().eeprom();

    // EEPROM bus: bytes at consecutive addresses, least significant first.
    EXPECT_EQ(hw->ReadRegister(kRegisterEeprom, 0, 2), static_cast<ULONG>(eeprom.at(0) | (eeprom.at(1) << 8)));
    // The low byte goes to the lower address: 0xEF to 200 and 0xBE to 201.
    hw->WriteRegister(kRegisterEeprom, 200, 0xBEEF, 2);
    EXPECT_EQ(eeprom.at(200), 0xEF);
    EXPECT_EQ(eeprom.at(201), 0xBE);

    // Indexed: GPIO direction of the Envy24 as the EEPROM set it.
    EXPECT_EQ(hw->ReadRegister(kRegisterIndexed, kestrel::envy24::kIndexGpioDirection, 1),
              sim::boards::profileOf(BoardModel::Kestrel).gpio.direction & 0xFF);

    // A direct access of 3 bytes, an unknown kind and an EEPROM read of 5 bytes read 0.
    EXPECT_EQ(hw->ReadRegister(kRegisterCcs, kestrel::envy24::kCcsInterruptMask, 3), 0u);
    EXPECT_EQ(hw->ReadRegister(4, 0, 1), 0u);
    EXPECT_EQ(hw->ReadRegister(kRegisterEeprom, 0, 5), 0u);

    // Unknown kinds and counts write nothing.
    const ULONG rate = hw->ReadRegister(kRegisterMt, kestrel::envy24::kMtSampleRate, 1);
    // The value differs from the current rate code in its low four bits, so a write that got
    // through would show in the read below.
    hw->WriteRegister(5, kestrel::envy24::kMtSampleRate, rate ^ 0x0F, 1);
    hw->WriteRegister(kRegisterMt, kestrel::envy24::kMtSampleRate, rate ^ 0x0F, 3);
    EXPECT_EQ(hw->ReadRegister(kRegisterMt, kestrel::envy24::kMtSampleRate, 1), rate);
    // Counting writes also catches one that stores the value already there.
    const auto writesBefore = eeprom.writeCount();
    hw->WriteRegister(kRegisterEeprom, 210, 1, 0);
    EXPECT_EQ(eeprom.writeCount(), writesBefore);
}

TEST(InterruptMask, SetsAndClearsOnlyTheGivenBits)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    // TRUE sets the given bits and FALSE clears them: 0xFF without 0x10 is 0xEF, and setting 0x10
    // again restores 0xFF.
    hw->SetInterruptMask(0xFF, TRUE);
    hw->SetInterruptMask(0x10, FALSE);
    EXPECT_EQ(hw->ReadRegister(kRegisterCcs, kestrel::envy24::kCcsInterruptMask, 1), 0xEFu);
    hw->SetInterruptMask(0x10, TRUE);
    EXPECT_EQ(hw->ReadRegister(kRegisterCcs, kestrel::envy24::kCcsInterruptMask, 1), 0xFFu);
}

}  // namespace
}  // namespace driver_chips_test
