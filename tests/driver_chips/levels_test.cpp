// Converter levels: the encodings, the per-model channel-to-register rules, clamping, mutes, and
// what the getters accept.

#include <gtest/gtest.h>

#include <string>

#include "chips_fixture.h"
#include "kt_test/test_names.h"

namespace driver_chips_test {
namespace {

// Sets converter levels through the driver and compares the registers of the simulated converters
// with the expected codes. Levels are in 1/256 dB, and a channel number counts from 1. The
// table-driven suite covers which converter and register a channel uses on each model, and the
// single tests cover clamping, mutes, channels without a converter and the return from sleep. The
// driver keeps the level in its settings block and programs the chip from it, so the tests look at
// both the stored value and the register.
struct OutputCase {
    BoardModel model;
    ULONG channel;
    LONG level;
    std::size_t converter;
    unsigned reg;
    unsigned value;
};

// Carries only the parameter. The board is built in the test body because its model is part of the
// case.
class OutputLevel : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputLevel, ReachesTheConverterRegisterOfTheChannel)
{
    const OutputCase& c = GetParam();
    OneBoard board(c.model);
    board.Boot();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(board.Hardware()->SetOutputLevel(c.channel, c.level), STATUS_SUCCESS);
    EXPECT_EQ(board.ConverterRegister(c.converter, c.reg), c.value);
    // The getter takes channels 1 to 8 only, while the table also sets channel 9.
    if (c.channel <= 8) {
        // Starts at 1, a value no case uses, so a getter that wrote nothing would be noticed.
        LONG stored = 1;
        EXPECT_EQ(board.Hardware()->GetOutputLevel(c.channel, &stored), STATUS_SUCCESS);
        EXPECT_EQ(stored, c.level);
    }
}

// On the rows with registers 6 and 7, two channels share a converter: channel 3 is converter 1,
// register 6, and channel 8 is converter 3, register 7. Mere, Tdif and Weir use other registers.
// The last row takes the DAC to the end of its scale, 32767 >> 7 = 255.
INSTANTIATE_TEST_SUITE_P(
    Models, OutputLevel,
    testing::Values(
        // -1170 / 117 + 127 = 117 on the codecs.
        OutputCase{BoardModel::Brook, 3, -1170, 1, 6, 117}, OutputCase{BoardModel::Rill, 2, -1170, 0, 7, 117},
        OutputCase{BoardModel::BrookR2, 1, -1170, 0, 6, 117}, OutputCase{BoardModel::Kestrel, 4, -1170, 1, 7, 117},
        OutputCase{BoardModel::Fell, 8, -1170, 3, 7, 117}, OutputCase{BoardModel::Mere, 2, -1170, 0, 5, 117},
        OutputCase{BoardModel::Tdif, 9, -2340, 0, 4, 107},
        // The eight-channel DAC counts attenuation in 0.5 dB steps: 1170 >> 7 = 9.
        OutputCase{BoardModel::Weir, 3, -1170, 0, 4, 9}, OutputCase{BoardModel::Weir, 7, -1170, 0, 11, 9},
        OutputCase{BoardModel::Weir, 8, -32767, 0, 12, 255}),
    [](const testing::TestParamInfo<OutputCase>& info) {
        // Test names must be unique within the suite, and Weir appears three times, so the channel
        // is part of the name.
        return kt_test::TestName(sim::boards::commandLineName(info.param.model)) + "_Channel" +
               std::to_string(info.param.channel);
    });

TEST(OutputLevelEdges, PositiveLevelIsStoredAndProgrammedAsZeroDecibels)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    // Lowers the level first, so that the 127 expected after the positive level is a visible
    // change of the register.
    hw->SetOutputLevel(2, -1170);
    ASSERT_EQ(board.ConverterRegister(0, 7), 117u);
    hw->SetOutputLevel(2, 500);
    EXPECT_EQ(board.ConverterRegister(0, 7), 127u);
    LONG stored = 1;
    ASSERT_EQ(hw->GetOutputLevel(2, &stored), STATUS_SUCCESS);
    EXPECT_EQ(stored, 0);
}

TEST(OutputLevelEdges, MutedOutputWritesZeroOnCodecsAnd255OnTheEightChannelDac)
{
    struct Case {
        BoardModel model;
        unsigned reg;
        unsigned muted;
    };
    // The two encodings run in opposite directions: 0 is the lowest codec level, while 255 is the
    // DAC's greatest attenuation.
    for (const Case& c : {Case{BoardModel::Brook, 6, 0}, Case{BoardModel::Weir, 2, 255}}) {
        OneBoard board(c.model);
        board.Boot();
        if (HasFatalFailure())
            return;
        CEnvy24Hardware* hw = board.Hardware();
        // Output 1 muted in the mask the hardware is programmed with.
        kestrel::WriteMask64(hw->Settings().EffectiveMuteMask, 1ull << 20);
        // Writing the mask only changes the settings; the level call is what programs the chip,
        // and it has to honour the mute.
        hw->SetOutputLevel(1, -1170);
        EXPECT_EQ(board.ConverterRegister(0, c.reg), c.muted);
        LONG stored = 0;
        ASSERT_EQ(hw->GetOutputLevel(1, &stored), STATUS_SUCCESS);
        EXPECT_EQ(stored, -1170) << "the mute does not change the stored level";
    }
}

TEST(InputLevelEdges, GainIsClampedAtPlus18DecibelsAndFloorsAtOff)
{
    OneBoard board(BoardModel::Brook);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();

    // The limit is 18 * 256 = 4608. Above unity a step is 128 units, so the register gets 4608 /
    // 128 + 127 = 163.
    EXPECT_EQ(hw->SetInputLevel(2, 6000), STATUS_SUCCESS);
    LONG stored = 0;
    ASSERT_EQ(hw->GetInputLevel(2, &stored), STATUS_SUCCESS);
    EXPECT_EQ(stored, 4608);
    EXPECT_EQ(board.ConverterRegister(0, 5), 163u);

    // -20000 / 117 + 127 would be below zero, so the register stops at 0.
    hw->SetInputLevel(1, -20000);
    EXPECT_EQ(board.ConverterRegister(0, 4), 0u);

    // Attenuation uses steps of 117 units, gain uses steps of 128: -1170 gives 127 - 10 and 256
    // gives 127 + 2.
    hw->SetInputLevel(3, -1170);
    EXPECT_EQ(board.ConverterRegister(1, 4), 117u);
    hw->SetInputLevel(4, 256);  // +1 dB: two 0.5 dB steps above unity
    EXPECT_EQ(board.ConverterRegister(1, 5), 129u);
}

TEST(LevelChannels, ChannelsWithoutConverterStoreNothingAndGettersAcceptOneToEight)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    const auto wordsBefore = board.Chips().converters()[0].wordsAccepted + board.Chips().converters()[1].wordsAccepted;

    // Setting a channel the board lacks still reports success, so the proof that nothing happened
    // is in the settings and in the word counters. Arrays are indexed from 0, which puts channel 5
    // at DacLevel[4].
    EXPECT_EQ(hw->SetOutputLevel(5, -1170), STATUS_SUCCESS);
    EXPECT_EQ(hw->SetOutputLevel(11, -1170), STATUS_SUCCESS);
    EXPECT_EQ(hw->SetInputLevel(9, -1170), STATUS_SUCCESS);
    EXPECT_EQ(hw->Settings().DacLevel[4], 0);
    EXPECT_EQ(hw->Settings().AdcLevel[8], 0);
    EXPECT_EQ(board.Chips().converters()[0].wordsAccepted + board.Chips().converters()[1].wordsAccepted, wordsBefore);

    LONG level = 7;
    // The getters check only the range 1 to 8, so output 8 can be read although this board has no
    // converter for it.
    EXPECT_EQ(hw->GetOutputLevel(8, &level), STATUS_SUCCESS);
    EXPECT_EQ(hw->GetInputLevel(1, &level), STATUS_SUCCESS);
    EXPECT_EQ(hw->GetOutputLevel(0, &level), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw->GetOutputLevel(9, &level), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw->GetInputLevel(9, &level), STATUS_UNSUCCESSFUL);
}

}  // namespace
}  // namespace driver_chips_test

namespace driver_chips_test {
namespace {

// After a wake the registers must be written again from the settings block. Output 3 returns to
// 117 and input 2 to 163, the code of its clamped gain of 4608.
TEST(LevelsAfterPowerUp, StoredLevelsAreProgrammedAgainWhenTheBoardWakes)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    board.Hardware()->SetOutputLevel(3, -1170);
    board.Hardware()->SetInputLevel(2, 6000);
    ASSERT_TRUE(NT_SUCCESS(board.pc->pnp(machine::PnpAction::Sleep, 0)));
    ASSERT_TRUE(NT_SUCCESS(board.pc->pnp(machine::PnpAction::Wake, 0)));
    EXPECT_EQ(board.ConverterRegister(1, 6), 117u);
    EXPECT_EQ(board.ConverterRegister(0, 5), 163u);
    EXPECT_EQ(board.ConverterRegister(0, 0), 0x07u);
}

}  // namespace
}  // namespace driver_chips_test
