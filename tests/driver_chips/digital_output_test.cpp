// Digital-output settings on the three paths: the transceiver's channel-status bytes, the older
// transmitter's control word and the Envy24HT's channel-status word; and the source switches.

#include <gtest/gtest.h>

#include "board/envy24_registers.h"
#include "chips_fixture.h"

namespace driver_chips_test {
namespace {

using kestrel::SPDIF_SETTINGS_BLOCK;

// Sets digital-output options through CEnvy24Hardware and reads back what the simulated chips
// received. Each test boots a board whose model has one of the output paths, changes settings or
// sample rate through the driver, and compares chip state with literal values. Settings packs its
// arguments in the order mode, data type, emphasis, copy protection, generation, where mode 1 is
// consumer and 0 professional. One board serves a whole test, so a step also shows that bits left
// by the step before it were replaced.
constexpr SPDIF_SETTINGS_BLOCK Settings(UCHAR mode, UCHAR dataType, UCHAR emphasis, UCHAR copy, UCHAR generation)
{
    return {mode, dataType, emphasis, copy, generation};
}

// The bytes are given in logical bit order, before the reversal that the chip's registers use.
// Only bytes 0 to 2 vary between the cases; the test expects zero in the others.
struct StatusCase {
    const char* name;
    SPDIF_SETTINGS_BLOCK settings;
    unsigned byte0;
    unsigned byte1;
    unsigned byte2;
};

// At 44100 Hz, the rate the boards start at.
const StatusCase kStatusCases[] = {
    // Consumer audio, no copy management: copy permitted (bit 2), original (byte 1 bit 7).
    {"ConsumerDefaults", Settings(1, 0, 3, 0, 0), 0x44, 0x82, 0x00},
    // Emphasis 50/15 sets channel-status bit 3.
    {"ConsumerEmphasis", Settings(1, 0, 2, 0, 0), 0x4C, 0x82, 0x00},
    {"ConsumerManagedCopy", Settings(1, 0, 3, 1, 1), 0x40, 0x02, 0x00},
    {"ConsumerManagedOriginal", Settings(1, 0, 3, 1, 0), 0x40, 0x82, 0x00},
    {"ConsumerNonAudio", Settings(1, 1, 3, 0, 0), 0x82, 0x82, 0x2C},
    // Professional: emphasis 50/15 writes bits 2-4 as binary 011.
    {"ProfessionalEmphasis", Settings(0, 0, 2, 0, 0), 0x4D, 0x82, 0x2C},
    {"ProfessionalJ17", Settings(0, 0, 0, 0, 0), 0x5D, 0x82, 0x2C},
    {"ProfessionalNonAudio", Settings(0, 1, 3, 0, 0), 0x43, 0x82, 0x2C},
};

// All cases run on one board in table order, so each write has to replace the whole status of the
// previous case. ConsumerEmphasis, for example, leaves bit 3 set in 0x4C, and ConsumerManagedCopy
// after it must read 0x40.
TEST(TransceiverChannelStatus, SettingsGiveTheChannelStatusBytes)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    // An ASSERT inside Boot returns only from Boot itself. Without this check the test would go on
    // and use a null hardware pointer.
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hw->SetDigitalOutputSettings(c.settings), STATUS_SUCCESS);
        // This is a copy of the chip's state, so it has to be fetched again after each change.
        const auto transceiver = board.Chips().transceiver();
        EXPECT_EQ(transceiver.channelStatus[0], c.byte0);
        EXPECT_EQ(transceiver.channelStatus[1], c.byte1);
        EXPECT_EQ(transceiver.channelStatus[2], c.byte2);
        // Channel status is 192 bits long, which makes 24 bytes.
        for (unsigned i = 3; i < 24; ++i)
            EXPECT_EQ(transceiver.channelStatus[i], 0) << "byte " << i;
        SPDIF_SETTINGS_BLOCK back = {};
        hw->GetDigitalOutputSettings(&back);
        EXPECT_EQ(back.Emphasis, c.settings.Emphasis);
    }

    // The chip keeps each byte with its bit order reversed: 0x44 is stored as 0x22, 0x82 as 0x41.
    hw->SetDigitalOutputSettings(Settings(1, 0, 3, 0, 0));
    const auto transceiver = board.Chips().transceiver();
    // Registers 32 and 33 hold status bytes 0 and 1.
    EXPECT_EQ(transceiver.registers[32], 0x22);
    EXPECT_EQ(transceiver.registers[33], 0x41);
}

// The rate code moves between bytes, so a change must clear the old place as well as fill the new
// one. From 44100 to 48000 byte 0 goes from 0x44 to 0x84 and byte 3 becomes 0x02; at 96000 byte 0
// drops to 0x04, byte 3 returns to 0 and byte 4 carries 0x04.
TEST(TransceiverChannelStatus, RateChangesRewriteTheRateBits)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(board.Adapter()->SetSampleRate(48000), STATUS_SUCCESS);
    auto status = board.Chips().transceiver().channelStatus;
    EXPECT_EQ(status[0], 0x84);
    EXPECT_EQ(status[3], 0x02);
    EXPECT_EQ(status[4], 0x00);
    ASSERT_EQ(board.Adapter()->SetSampleRate(96000), STATUS_SUCCESS);
    status = board.Chips().transceiver().channelStatus;
    EXPECT_EQ(status[0], 0x04);
    EXPECT_EQ(status[3], 0x00);
    EXPECT_EQ(status[4], 0x04);
}

TEST(TransmitterWord, OlderTransmitterGetsTheControlWordOfTheSettings)
{
    OneBoard board(BoardModel::Tarn);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    // Comparing with a filled optional makes a board that reports no word fail here, since an
    // empty optional does not equal 0x00.
    EXPECT_EQ(board.Chips().legacyTransmitterWord(), std::optional<std::uint8_t>(0x00));  // consumer, 44100
    hw->SetDigitalOutputSettings(Settings(0, 0, 3, 0, 0));
    EXPECT_EQ(board.Chips().legacyTransmitterWord(), std::optional<std::uint8_t>(0x10));
    // Going back to consumer must drop the professional bit 0x10 again; the non-audio setting
    // gives 0x28.
    hw->SetDigitalOutputSettings(Settings(1, 1, 3, 0, 0));
    EXPECT_EQ(board.Chips().legacyTransmitterWord(), std::optional<std::uint8_t>(0x28));
}

TEST(Envy24HtChannelStatus, NonAudioWritesTheSameWordAtEveryRate)
{
    OneBoard board(BoardModel::Loch);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    using namespace kestrel::envy24;
    // Reads the register anew on each call, two bytes wide, so every check sees the word as it
    // stands then.
    auto statusWord = [&] { return hw->ReadRegister(kestrel::kRegisterMt, kHtMtChannelStatus, 2); };

    EXPECT_EQ(statusWord(), 0x0011u) << "consumer audio at 44100";
    hw->SetDigitalOutputSettings(Settings(1, 0, 2, 0, 0));
    EXPECT_EQ(statusWord(), 0x0019u) << "with emphasis";
    hw->SetDigitalOutputSettings(Settings(0, 0, 2, 1, 1));
    EXPECT_EQ(statusWord(), 0x081Cu) << "professional, managed copy";

    // For non-audio data the word stays 0x2002 when the rate changes, unlike the audio word
    // checked after it.
    hw->SetDigitalOutputSettings(Settings(1, 1, 3, 0, 0));
    EXPECT_EQ(statusWord(), 0x2002u);
    ASSERT_EQ(board.Adapter()->SetSampleRate(96000), STATUS_SUCCESS);
    EXPECT_EQ(statusWord(), 0x2002u);
    hw->SetDigitalOutputSettings(Settings(1, 0, 3, 0, 0));
    // This is the 0x0011 of consumer audio at 44100 plus 0x5000 for the rate in the upper bits.
    EXPECT_EQ(statusWord(), 0x5011u) << "audio at 96000 carries the rate";
    // The digital output is on again after the word was written.
    EXPECT_EQ(hw->ReadRegister(kestrel::kRegisterCcs, kHtCcsDigitalConfiguration, 1) & kHtDigitalOutputEnable,
              kHtDigitalOutputEnable);
}

TEST(SourceSwitches, ProgramTheLineOrExpanderBitAndAreStored)
{
    OneBoard board(BoardModel::Tdif);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    // Any value is not kept as given: 5 is stored as 1 and sets bit 7 of the expander.
    EXPECT_EQ(hw->SetChannel910Source(5), STATUS_SUCCESS);
    EXPECT_EQ(hw->Settings().Channel910Source, 1u);
    EXPECT_EQ(board.Chips().expander()->outputs & 0x80, 0x80);
    EXPECT_EQ(hw->SetSpdifSource(1), STATUS_SUCCESS);
    EXPECT_EQ(hw->Settings().SpdifSource, 1u);
    EXPECT_EQ(board.Chips().gpio().value & (1u << 4), 1u << 4);
    EXPECT_EQ(hw->SetChannel910Source(0), STATUS_SUCCESS);
    EXPECT_EQ(board.Chips().expander()->outputs & 0x80, 0);

    // Refused once the device is stopped.
    ASSERT_TRUE(NT_SUCCESS(board.pc->pnp(machine::PnpAction::Stop, 0)));
    // The pointer is still used after the stop, so the hardware object must outlive it and refuse
    // the call itself.
    EXPECT_EQ(hw->SetSpdifSource(0), STATUS_UNSUCCESSFUL);
}

}  // namespace
}  // namespace driver_chips_test
