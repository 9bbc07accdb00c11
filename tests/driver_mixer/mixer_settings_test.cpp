// The mixer's setters and getters on the settings block: what each model accepts, clamping,
// refused requests, direct monitoring, and concurrent setters.

#include <gtest/gtest.h>

#include <thread>

#include "board/mixer_masks.h"
#include "mixer_fixture.h"

namespace driver_mixer_test {
namespace {

// Boots a simulated board, calls the hardware object's setters, then compares the live settings
// block with the copy in the registry and with the mixer words and controller registers derived
// from it. Two parameterised suites repeat fixed steps over tables, one of given and stored
// values, the other of channel masks by board model. Boot comes first and is followed by a failure
// check, because a failed ASSERT inside it returns from Boot alone. Mixer channels count from 1 in
// the calls and from 0 in the block's arrays; levels are in 1/256 dB, with -32768 as off.
constexpr LONG kOff = -32768;

class KestrelSettings : public testing::Test {
protected:
    void SetUp() override { board.Boot(); }
    CEnvy24Hardware* hw() { return board.Hardware(); }
    OneBoard board{BoardModel::Kestrel};
};

// Kestrel accepts mixer channels 1-4, 9 and 10. Every refused request leaves the block as it
// was, and still saves it (the same bytes reach the registry again).
TEST_F(KestrelSettings, ARefusedSetterChangesNothingInTheBlockOrTheRegistry)
{
    const std::vector<std::uint8_t> before = board.Block();
    ASSERT_EQ(board.StoredBlock(), before);
    // Refusal is silent: the setters still return STATUS_SUCCESS, so the comparisons of the block
    // are what prove that nothing was stored. The numbers lie in the gap of the model's set (5,
    // 8), below it (0) and above it (11).
    EXPECT_EQ(hw()->SetInputSourceVolume(5, 0), STATUS_SUCCESS);
    EXPECT_EQ(hw()->SetInputSourcePan(0, 0), STATUS_SUCCESS);
    EXPECT_EQ(hw()->SetPlaybackSourceVolume(11, 0), STATUS_SUCCESS);
    EXPECT_EQ(hw()->SetPlaybackSourcePan(8, 0), STATUS_SUCCESS);
    EXPECT_EQ(hw()->SetMixerMaster(3, -256), STATUS_SUCCESS);
    EXPECT_EQ(hw()->SetOutputRouting(5, 1), STATUS_SUCCESS);
    // The top of the ULONG range exposes a range check that first adds to the number, since
    // 0xFFFFFFFF + 1 wraps to 0.
    EXPECT_EQ(hw()->SetOutputRouting(0xFFFFFFFF, 1), STATUS_SUCCESS);
    hw()->SetDirectMonitor(6, 0, 0, 1, 0);  // ASIO input 6 reaches no mixer input
    EXPECT_EQ(board.Block(), before);
    EXPECT_EQ(board.StoredBlock(), before);

    // The getters, unlike the setters, report a channel the model lacks. The 123 is a marker that
    // must survive: a failing getter leaves the caller's variable alone.
    LONG value = 123;
    ULONG code = 123;
    EXPECT_EQ(hw()->GetInputSourceVolume(5, &value), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw()->GetPlaybackSourcePan(0, &value), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw()->GetMixerMaster(3, &value), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw()->GetOutputRouting(11, &code), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(hw()->GetInputSourceVolume(1, nullptr), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(code, 123u);
}

struct ClampCase {
    const char* name;
    LONG given;
    LONG storedLevel;
    LONG storedPan;
};

class MixerClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(MixerClamp, LevelsStopAtZeroDecibelsAndPansAtHardLeftAndRight)
{
    const ClampCase& c = GetParam();
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    hw->SetInputSourceVolume(2, c.given);
    hw->SetInputSourcePan(2, c.given);
    hw->SetMixerMaster(1, c.given);
    LONG level = 0;
    LONG pan = 0;
    LONG master = 0;
    ASSERT_EQ(hw->GetInputSourceVolume(2, &level), STATUS_SUCCESS);
    ASSERT_EQ(hw->GetInputSourcePan(2, &pan), STATUS_SUCCESS);
    ASSERT_EQ(hw->GetMixerMaster(1, &master), STATUS_SUCCESS);
    EXPECT_EQ(level, c.storedLevel);
    EXPECT_EQ(master, c.storedLevel);
    EXPECT_EQ(pan, c.storedPan);
    EXPECT_EQ(board.StoredBlock(), board.Block()) << "saved";
}

// The two 70000 cases tell clamping from cutting to 16 bits. Cut, 70000 would become 70000 - 65536
// = 4464, and the pan would read 4464 instead of 32767; -70000 would become -4464 instead of
// -32768. The value 768 (+3 dB) ends as 0 for a level but is a valid pan.
INSTANTIATE_TEST_SUITE_P(Values, MixerClamp,
                         testing::Values(ClampCase{"PlusThreeDecibels", 768, 0, 768},
                                         ClampCase{"BeyondSixteenBitsUp", 70000, 0, 32767},
                                         ClampCase{"MinusTwelveDecibels", -3072, -3072, -3072},
                                         ClampCase{"BeyondSixteenBitsDown", -70000, kOff, -32768}),
                         [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST_F(KestrelSettings, EveryChangeIsSavedAtOnce)
{
    // Compares whole blocks byte for byte, so a setter that changes memory without writing the
    // registry fails here, whichever field it touched.
    auto saved = [&] { return board.StoredBlock() == board.Block(); };
    hw()->SetPlaybackSourceVolume(3, -512);
    EXPECT_TRUE(saved());
    EXPECT_EQ(board.Settings().SwReturnLevel[2], -512);
    hw()->SetSolo(1ull << 2);
    EXPECT_TRUE(saved());
    hw()->SetMute(1ull << 21);
    EXPECT_TRUE(saved());
    hw()->SetOutputRouting(3, 2);
    EXPECT_TRUE(saved());
    hw()->SetLinkMask(0x0000000300000003ull);
    EXPECT_TRUE(saved());
    EXPECT_EQ(hw()->GetLinkMask(), 0x0000000300000003ull);
    hw()->SetInvertMask(0x5);
    EXPECT_TRUE(saved());
    hw()->SetOutputDim(1);
    hw()->SetOutputMute(1);
    EXPECT_TRUE(saved());
    EXPECT_EQ(board.Settings().OutputDim, 1u);
    EXPECT_EQ(board.Settings().OutputMute, 1u);
    hw()->SetDirectMonitorDisable(1);
    EXPECT_TRUE(saved());
    // Element 0 is the low half of the 64-bit mask. Soloing bit 2 mutes the rest of the source
    // group, while bit 21 lies outside that group and is added as requested. The AND drops sources
    // above bit 31, such as input 3 at bit 44.
    EXPECT_EQ(board.Settings().EffectiveMuteMask[0], (kestrel::mixer::kSourceGroup & ~(1ull << 2)) & 0xFFFFFFFFu | (1u << 21));
}

TEST_F(KestrelSettings, GetSettingsCarriesTheCurrentRateAndBufferSize)
{
    ASSERT_EQ(board.Adapter()->SetSampleRate(48000), STATUS_SUCCESS);
    ASSERT_EQ(board.Adapter()->SetBufferSize(512), STATUS_SUCCESS);
    kestrel::KESTREL_SETTINGS out;
    // The 0xAA fill makes a field that GetSettings skips differ from the board's block in the
    // memcmp below.
    std::memset(&out, 0xAA, sizeof(out));
    ASSERT_EQ(hw()->GetSettings(&out), STATUS_SUCCESS);
    EXPECT_EQ(out.SampleRate, 48000u);
    EXPECT_EQ(out.BufferSize, 512u);
    EXPECT_EQ(std::memcmp(&out, &board.Settings(), sizeof(out)), 0);
}

TEST_F(KestrelSettings, DirectMonitoringDrivesTheMappedMixerInput)
{
    // The first argument counts ASIO inputs from 0, the third is the level, the fourth switches
    // monitoring on or off, and the fifth is the pan.
    hw()->SetDirectMonitor(0, 7, -768, 1, -16384);
    EXPECT_EQ(board.Settings().InputMixerLevel[0], -768);
    EXPECT_EQ(board.Settings().InputMixerPan[0], -16384);
    hw()->SetDirectMonitor(4, 0, 0, 1, 0x7FFF);  // ASIO input 4: mixer input 9
    EXPECT_EQ(board.Settings().InputMixerLevel[8], 0);
    // Switching off stores the off level in the block. The word of input 9 comes after the ten
    // playback words, at 10 + 8 = 18, and 0x7F in both bytes means off on both sides.
    hw()->SetDirectMonitor(4, 0, 0, 0, 0);
    EXPECT_EQ(board.Settings().InputMixerLevel[8], kOff);
    EXPECT_EQ(board.MixerWord(18), 0x7F7Fu);

    hw()->SetDirectMonitorDisable(1);
    // Mixer input 2 is still off from boot, so a call that got through would show as level 0.
    hw()->SetDirectMonitor(1, 0, 0, 1, 0);
    EXPECT_EQ(board.Settings().InputMixerLevel[1], kOff) << "ignored while disabled";
}

TEST_F(KestrelSettings, BassManagementParametersPassThroughUnsaved)
{
    std::array<UCHAR, kestrel::kBassManagementBytes> in{};
    // The ramp gives neighbouring bytes different values, so a shifted copy shows.
    for (unsigned i = 0; i < in.size(); ++i)
        in[i] = static_cast<UCHAR>(i * 3);
    const std::vector<std::uint8_t> stored = board.StoredBlock();
    ASSERT_EQ(hw()->SetBassManagementParams(in.data()), STATUS_SUCCESS);
    std::array<UCHAR, kestrel::kBassManagementBytes> out{};
    ASSERT_EQ(hw()->GetBassManagementParams(out.data()), STATUS_SUCCESS);
    EXPECT_EQ(out, in);
    EXPECT_EQ(board.StoredBlock(), stored);
}

// Both setters lead to a new effective mask, new mixer words and a new registry copy. If two calls
// could interleave between those steps, a word or the saved block might be left over from older
// masks.
TEST_F(KestrelSettings, ConcurrentSoloAndMuteChangesLeaveMasksAndWordsInStep)
{
    std::thread soloing([&] {
        for (int i = 0; i < 30; ++i)
            hw()->SetSolo(i % 2 == 0 ? 1ull << 43 : 0);
    });
    std::thread muting([&] {
        for (int i = 0; i < 30; ++i)
            hw()->SetMute(i % 3 == 0 ? 1ull << 1 : 1ull << 0);
    });
    soloing.join();
    muting.join();
    // Whatever order they ran in, the effective mask is the rule applied to the final masks,
    // the mixer words match it, and the registry holds the final block.
    const ULONGLONG solo = hw()->GetSolo();
    // The final mute mask depends on timing, since requests for a soloed group are ignored, so the
    // test reads it back instead of assuming it. The solo thread's last pass has i = 29 and clears
    // the solo.
    const ULONGLONG mute = hw()->GetMute();
    const ULONGLONG sources = kestrel::mixer::kSourceGroup;
    const ULONGLONG expected = (solo & sources) != 0 ? (sources & ~solo) : (mute & sources);
    EXPECT_EQ(hw()->GetEffectiveMute(), expected);
    EXPECT_EQ(board.MixerWord(0), (expected & 1) ? 0x7F7Fu : 0x7F00u);
    EXPECT_EQ(board.StoredBlock(), board.Block());
}

// Which channels the getters of each model answer, as bit n - 1 per channel.
struct ModelCase {
    const char* name;
    BoardModel model;
    std::uint16_t playbackVolumeSet;
    std::uint16_t playbackGet;
    std::uint16_t input;
    std::uint16_t routingGet;
};

class MixerChannelsByModel : public testing::TestWithParam<ModelCase> {};

TEST_P(MixerChannelsByModel, SettersStoreAndGettersAnswerTheModelsChannels)
{
    const ModelCase& c = GetParam();
    OneBoard board(c.model);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    std::uint16_t stored = 0;
    std::uint16_t playbackGet = 0;
    std::uint16_t input = 0;
    std::uint16_t routingGet = 0;
    for (ULONG ch = 1; ch <= 10; ++ch) {
        // The level -2560 (-10 dB) is a mark that is neither 0 dB nor off, so finding it in the
        // block shows that this call stored it.
        hw->SetPlaybackSourceVolume(ch, -2560);
        hw->SetOutputRouting(ch, 4);
        LONG level = 0;
        ULONG code = 0;
        if (board.Settings().SwReturnLevel[ch - 1] == -2560)
            stored |= 1u << (ch - 1);
        if (NT_SUCCESS(hw->GetPlaybackSourceVolume(ch, &level)))
            playbackGet |= 1u << (ch - 1);
        if (NT_SUCCESS(hw->GetInputSourcePan(ch, &level)))
            input |= 1u << (ch - 1);
        if (NT_SUCCESS(hw->GetOutputRouting(ch, &code)))
            routingGet |= 1u << (ch - 1);
    }
    EXPECT_EQ(stored, c.playbackVolumeSet);
    EXPECT_EQ(playbackGet, c.playbackGet);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(routingGet, c.routingGet);
}

// In these masks 0x30F is binary 11 0000 1111: channels 1-4, 9 and 10. For Weir the volume setter
// takes 1-10 (0x3FF) while the getter answers 1, 2, 9 and 10 (0x303).
INSTANTIATE_TEST_SUITE_P(
    Models, MixerChannelsByModel,
    testing::Values(ModelCase{"Tarn", BoardModel::Tarn, 0x3FF, 0x3FF, 0x3FF, 0x3FF},
                    ModelCase{"Fell", BoardModel::Fell, 0x3FF, 0x3FF, 0x3FF, 0x3FF},
                    // Weir and Ford store more than they read back (kept as the boards behave).
                    ModelCase{"Weir", BoardModel::Weir, 0x3FF, 0x303, 0x303, 0x303},
                    ModelCase{"Ford", BoardModel::Ford, 0x003, 0x003, 0x303, 0x003},
                    ModelCase{"Mere", BoardModel::Mere, 0x303, 0x303, 0x303, 0x303},
                    ModelCase{"Loch", BoardModel::Loch, 0x303, 0x303, 0x303, 0x303},
                    ModelCase{"Kestrel", BoardModel::Kestrel, 0x30F, 0x30F, 0x30F, 0x30F},
                    ModelCase{"Rill", BoardModel::Rill, 0x00F, 0x00F, 0x00F, 0x00F},
                    ModelCase{"Merlin", BoardModel::Merlin, 0x0FF, 0x0FF, 0x0FF, 0x0FF}),
    [](const testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

TEST(MixerRouting, AFordStoresTheRoutingOfOutputsNineAndTenWithoutReadingItBack)
{
    OneBoard board(BoardModel::Ford);
    board.Boot();
    if (HasFatalFailure())
        return;
    board.Hardware()->SetOutputRouting(9, 6);
    EXPECT_EQ(board.Settings().OutputSource[8], 6);
    EXPECT_EQ(board.Controller().multiTrackRegister(0x32), 0x800Fu) << "the digital pair plays the digital input";
    ULONG code = 0;
    EXPECT_EQ(board.Hardware()->GetOutputRouting(9, &code), STATUS_UNSUCCESSFUL);
}

TEST(MixerRouting, AnUnknownRoutingCodeIsStoredAndPlaysTheDma)
{
    OneBoard board(BoardModel::Tarn);
    board.Boot();
    if (HasFatalFailure())
        return;
    // Starting from the mixer gives the final 0 a meaning: register 0x30 first becomes 0x0101, and
    // a register left untouched by the unknown code would still read that.
    board.Hardware()->SetOutputRouting(1, 1);
    board.Hardware()->SetOutputRouting(1, 0x1234);
    ULONG code = 0;
    ASSERT_EQ(board.Hardware()->GetOutputRouting(1, &code), STATUS_SUCCESS);
    EXPECT_EQ(code, 0x1234u);
    EXPECT_EQ(board.Controller().multiTrackRegister(0x30), 0u);
}

TEST(MixerRouting, TheEnvy24HtRoutesInputsAndTheDigitalInputThroughOneWord)
{
    OneBoard board(BoardModel::Loch);
    board.Boot();
    if (HasFatalFailure())
        return;
    board.Hardware()->SetOutputRouting(1, 6);
    board.Hardware()->SetOutputRouting(9, 2);
    // Both routes share this register: code 6 on output 1 contributes 0x700600 and code 2 on
    // output 9 contributes 0x1A. A setter must keep the other output's bits, as the last check
    // shows when 0x700600 goes and 0x1A stays.
    EXPECT_EQ(board.Controller().multiTrackRegister(0x2C), 0x700600u | 0x1Au);
    board.Hardware()->SetOutputRouting(1, 1);  // the mixer: none on this controller
    EXPECT_EQ(board.Controller().multiTrackRegister(0x2C), 0x1Au);
}

}  // namespace
}  // namespace driver_mixer_test
