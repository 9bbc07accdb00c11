// What a listener at the jacks hears from the hardware monitor: the default mix, solo, a muted
// master, routing, and Orvik Loch's monitor built from its output converter.

#include <gtest/gtest.h>

#include "board/mixer_masks.h"
#include "mixer_fixture.h"

namespace driver_mixer_test {
namespace {

// Feeds known signals into the monitor path and checks it at two points: the mixer words, routing
// registers or converter attenuators that the setters produce, and the sound at the jacks once
// simulated time has run. The Tarn tests use the controller's own mixer; the Loch tests use a mix
// made by attenuators in a converter, with a GPIO line choosing what feeds two of them. A change
// reaches the jack readings after a Run, and LastRecorded needs the recording that the fixture
// starts, as it returns 0 without one.
constexpr LONG kOff = -32768;
// The fixed samples are 1/8 and 1/16 of full scale, -18.06 and -24.08 dB. They differ so that
// exchanged sides would show.
constexpr std::int32_t kLeftValue = 0x10000000;
constexpr std::int32_t kRightValue = 0x08000000;

class TarnMonitor : public testing::Test {
protected:
    void SetUp() override
    {
        board.Boot();
        if (HasFatalFailure())
            return;
        for (unsigned jack = 0; jack < 4; ++jack)
            board.Board().startRecording(OutputJack::analog(jack));
    }
    void PlayTwoValues() { board.Play({{0, kLeftValue}, {1, kRightValue}}); }

    OneBoard board{BoardModel::Tarn};
};

TEST_F(TarnMonitor, DefaultMixPlaysPlaybackOneAndTwoHardLeftAndRightAtZeroDecibels)
{
    // The low byte attenuates the left side and the high byte the right; 0 is 0 dB and 0x7F is
    // off.
    EXPECT_EQ(board.MixerWord(0), 0x7F00u) << "playback 1: 0 dB left, off right";
    EXPECT_EQ(board.MixerWord(1), 0x007Fu) << "playback 2: off left, 0 dB right";
    for (unsigned source = 2; source < 20; ++source)
        EXPECT_EQ(board.MixerWord(source), 0x7F7Fu) << "source " << source;
    EXPECT_EQ(board.Controller().multiTrackRegister(0x30), 0u) << "every output plays the DMA";

    // Routing goes by pair: naming output 1 moves output 2 as well, so 0x0101 holds the mixer
    // choice once for each side and the right value appears at the second jack.
    ASSERT_EQ(board.Hardware()->SetOutputRouting(1, 1), STATUS_SUCCESS);
    EXPECT_EQ(board.Controller().multiTrackRegister(0x30), 0x0101u);
    PlayTwoValues();
    board.Run(20 * kMillisecond);
    EXPECT_EQ(board.LastRecorded(OutputJack::analog(0)), kLeftValue);
    EXPECT_EQ(board.LastRecorded(OutputJack::analog(1)), kRightValue);
    EXPECT_EQ(board.LastRecorded(OutputJack::analog(2)), 0) << "output 3 plays the silent DMA channel";
}

TEST_F(TarnMonitor, SoloingInputThreeMutesEveryOtherSourceButNotOutputsOrMasters)
{
    board.Board().connectAnalogInput(2, InputSignal::sine(1000, 0.25));
    board.Hardware()->SetInputSourceVolume(3, 0);
    board.Hardware()->SetOutputRouting(1, 1);
    PlayTwoValues();
    board.Run(20 * kMillisecond);
    // A peak above playback 1's constant shows that input 3 has joined the mix before the solo
    // removes the rest.
    EXPECT_GT(board.JackPeak(OutputJack::analog(0)), static_cast<std::uint32_t>(kLeftValue));

    ASSERT_EQ(board.Hardware()->SetSolo(1ull << 44), STATUS_SUCCESS);
    const ULONGLONG effective = board.Hardware()->GetEffectiveMute();
    EXPECT_EQ(effective, kestrel::mixer::kSourceGroup & ~(1ull << 44));
    EXPECT_EQ(effective & (kestrel::mixer::kOutputGroup | kestrel::mixer::kMasterGroup), 0u);
    EXPECT_EQ(board.Hardware()->GetMute(), 0u) << "the requested mutes are unchanged";
    // Inputs follow the ten playback sources, so input 3 has word 10 + 2 = 12, while its bit in
    // the masks is 44.
    for (unsigned source = 0; source < 20; ++source)
        EXPECT_EQ(board.MixerWord(source), source == 12 ? 0x7F00u : 0x7F7Fu) << "source " << source;

    board.Run(200 * kMillisecond);
    EXPECT_NEAR(board.JackDbfs(OutputJack::analog(0)), -12.04, 0.01) << "only input 3 (a -12 dB sine)";
    EXPECT_EQ(board.JackPeak(OutputJack::analog(1)), 0u) << "input 3 is panned hard left";
}

TEST_F(TarnMonitor, MuteRequestsForASoloedGroupAreIgnoredAndComeBackWhenTheSoloEnds)
{
    board.Hardware()->SetSolo(1ull << 44);
    board.Hardware()->SetMute(1ull << 0 | 1ull << 20);  // playback 1 and output 1
    EXPECT_EQ(board.Hardware()->GetMute(), 1ull << 20) << "the sources group is soloed";
    board.Hardware()->SetSolo(0);
    // The request for bit 0 was dropped, not kept for later: ending the solo leaves just output 1
    // muted.
    EXPECT_EQ(board.Hardware()->GetEffectiveMute(), 1ull << 20);
    EXPECT_EQ(board.MixerWord(0), 0x7F00u) << "playback 1 audible again";
}

TEST_F(TarnMonitor, RoutingCodeSixPutsTheDigitalInputOnOutputsThreeAndFour)
{
    board.Board().connectDigitalInput({44100, InputSignal::sine(1000, 0.5), InputSignal::sine(1000, 0.25)});
    ASSERT_EQ(board.Hardware()->SetOutputRouting(3, 6), STATUS_SUCCESS);
    // Outputs 3 and 4 are the second pair. Register 0x30 gives a pair two bits per side, so its
    // fields sit 2 bits higher (0x0303 << 2 = 0x0C0C); register 0x34 gives a pair one byte, so the
    // shift there is 8.
    EXPECT_EQ(board.Controller().multiTrackRegister(0x30), 0x0303u << 2);
    EXPECT_EQ(board.Controller().multiTrackRegister(0x34), 0x80u << 8);

    // No stream runs: the hardware monitor carries the input by itself.
    board.Run(200 * kMillisecond);
    EXPECT_NEAR(board.JackDbfs(OutputJack::analog(2)), -6.02, 0.01);
    EXPECT_NEAR(board.JackDbfs(OutputJack::analog(3)), -12.04, 0.01);
    EXPECT_EQ(board.JackPeak(OutputJack::analog(0)), 0u);

    board.Hardware()->SetOutputRouting(3, 7);
    board.Run(200 * kMillisecond);
    EXPECT_NEAR(board.JackDbfs(OutputJack::analog(2)), -12.04, 0.01) << "left and right exchanged";
}

TEST_F(TarnMonitor, AMasterAtOffSilencesItsBus)
{
    board.Hardware()->SetOutputRouting(1, 1);
    PlayTwoValues();
    board.Hardware()->SetMixerMaster(1, kOff);
    EXPECT_EQ(board.MixerWord(0), 0x7F7Fu);
    EXPECT_EQ(board.MixerWord(1), 0x007Fu) << "the right bus keeps playback 2";
    board.Run(20 * kMillisecond);
    EXPECT_EQ(board.LastRecorded(OutputJack::analog(0)), 0);
    EXPECT_EQ(board.LastRecorded(OutputJack::analog(1)), kRightValue);

    board.Hardware()->SetMixerMaster(2, kOff);
    for (unsigned source = 0; source < 20; ++source)
        EXPECT_EQ(board.MixerWord(source), 0x7F7Fu) << "source " << source;
    board.Run(20 * kMillisecond);
    EXPECT_EQ(board.LastRecorded(OutputJack::analog(1)), 0);
}

struct WordCase {
    const char* name;
    LONG volume;
    LONG pan;
    LONG masterLeft;
    LONG masterRight;
    std::uint16_t word;
};

class Envy24MixerWord : public testing::TestWithParam<WordCase> {};

// Playback 3 with a volume, pan and masters, and the word it gets.
TEST_P(Envy24MixerWord, FollowsVolumePanAndMasters)
{
    const WordCase& c = GetParam();
    OneBoard board(BoardModel::Tarn);
    board.Boot();
    if (HasFatalFailure())
        return;
    board.Hardware()->SetMixerMaster(1, c.masterLeft);
    board.Hardware()->SetMixerMaster(2, c.masterRight);
    board.Hardware()->SetPlaybackSourcePan(3, c.pan);
    board.Hardware()->SetPlaybackSourceVolume(3, c.volume);
    EXPECT_EQ(board.MixerWord(2), c.word);
}

// A step is 1.5 dB, or 384 units: -3840 is 10 steps, 0x0A. Masters of -3 and -6 dB add 2 and 4
// steps, giving 0x0C left and 0x0E right. In the stop case the left sum of -50000 would be about
// 130 steps and ends at 0x7F, while -30000 on the right gives 78, 0x4E. A half pan adds 0x40 to
// the side it moves away from, and negative pans go right.
INSTANTIATE_TEST_SUITE_P(
    Words, Envy24MixerWord,
    testing::Values(WordCase{"MinusFifteenDecibelsCentred", -3840, 0, 0, 0, 0x0A0A},
                    WordCase{"HalfwayToTheRight", 0, -16384, 0, 0, 0x0040},
                    WordCase{"HalfwayToTheLeft", 0, 16384, 0, 0, 0x4000},
                    WordCase{"MastersAddTheirSteps", -3840, 0, -768, -1536, 0x0E0C},
                    WordCase{"AttenuationStopsAtOff", -30000, 0, -20000, 0, 0x4E7F},
                    WordCase{"VolumeOff", kOff, 0, 0, 0, 0x7F7F}),
    [](const testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

class LochMonitor : public testing::Test {
protected:
    void SetUp() override
    {
        board.Boot();
        if (HasFatalFailure())
            return;
        board.Board().startRecording(OutputJack::analog(0));
    }
    // High means that the digital input feeds attenuators 6-7, low that playback 9/10 does.
    bool Line5() { return (board.Board().gpio().value >> 5) & 1u; }
    // Converter chip 2's attenuator n (register n + 4, n + 5 from 6 on) without its load bit.
    unsigned Attenuator(unsigned n) { return board.ConverterRegister(1, n + 4 + (n >= 6 ? 1 : 0)) & 0x7Fu; }

    OneBoard board{BoardModel::Loch};
};

TEST_F(LochMonitor, PlaybackNineAndTenOffSwitchLineFiveToTheDigitalInput)
{
    // Defaults: playback 9/10 off, so the digital input feeds attenuators 6-7 (and is off too).
    EXPECT_TRUE(Line5());
    // These values run opposite to the Tarn's mixer words: 127 is 0 dB, 0 is off, and a step is
    // 0.5 dB. A level of -1280 (-5 dB) therefore reads 127 - 10 = 117 further down.
    EXPECT_EQ(Attenuator(0), 127u);
    EXPECT_EQ(Attenuator(1), 127u);
    EXPECT_EQ(Attenuator(6), 0u);

    board.Hardware()->SetPlaybackSourceVolume(9, 0);
    EXPECT_FALSE(Line5());
    EXPECT_EQ(Attenuator(6), 127u) << "playback 9, hard left";
    EXPECT_EQ(Attenuator(7), 0u) << "playback 10 is still off";

    // Making the digital input audible turns playback 9/10 off: they share attenuators 6-7.
    board.Hardware()->SetInputSourceVolume(9, -1280);
    EXPECT_EQ(board.Settings().SwReturnLevel[8], kOff);
    EXPECT_EQ(board.Settings().SwReturnLevel[9], kOff);
    EXPECT_TRUE(Line5());
    EXPECT_EQ(Attenuator(6), 117u) << "input 9 at -5 dB";

    board.Board().connectDigitalInput({44100, InputSignal::sine(1000, 0.5), InputSignal::silence()});
    board.Play({});
    board.Run(200 * kMillisecond);
    EXPECT_NEAR(board.JackDbfs(OutputJack::analog(0)), -6.02 - 5.0, 0.02) << "the digital input at -5 dB";
}

TEST_F(LochMonitor, OutputLevelsOneAndTwoAreTheMastersOfTheMonitorPath)
{
    // Opening input 1 gives the left side two sources, playback 1 on attenuator 0 and input 1 on
    // attenuator 2, so the test can show that master 1 lowers both.
    board.Hardware()->SetInputSourceVolume(1, 0);
    EXPECT_EQ(Attenuator(2), 127u) << "input 1 to the left at 0 dB";
    ASSERT_EQ(board.Hardware()->SetOutputLevel(1, -1280), STATUS_SUCCESS);
    EXPECT_EQ(Attenuator(0), 117u) << "playback 1 to the left, 5 dB down";
    EXPECT_EQ(Attenuator(2), 117u) << "input 1 to the left, 5 dB down";
    EXPECT_EQ(Attenuator(1), 127u) << "the right master is unchanged";

    board.Play({{0, kLeftValue}});
    // Input 1 is open but has no signal connected, so the jack carries just playback 1: -18.06 - 5
    // = -23.06 dB.
    board.Run(200 * kMillisecond);
    EXPECT_NEAR(board.JackDbfs(OutputJack::analog(0)), 20 * std::log10(kLeftValue / 2147483648.0) - 5.0, 0.01);

    board.Hardware()->SetMute(1ull << 20);  // output 1, the left master
    EXPECT_EQ(Attenuator(0), 0u);
    EXPECT_EQ(Attenuator(2), 0u);
    board.Run(200 * kMillisecond);
    EXPECT_EQ(board.JackPeak(OutputJack::analog(0)), 0u);
}

}  // namespace
}  // namespace driver_mixer_test
