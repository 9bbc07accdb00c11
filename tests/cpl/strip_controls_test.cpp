// Channel strips at work: what each control sends to the board and what the controls show of the
// board's settings afterwards; the link between the faders of a pair, the balance knob, the mask
// buttons, the input level buttons, the output source selector, the meters and the data lock a
// drag holds.
#include "strip_fixture.h"

#include "strips/output_sources.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace cpl_test {
namespace {

constexpr int kDevice = 0;
constexpr double kPanStep = 1.0 / 256;  // the board keeps pans in 1/256 steps

std::uint64_t mask(std::uint32_t lo, std::uint32_t hi) { return (std::uint64_t{hi} << 32) | lo; }

// A point inside a fader for a press: its bottom edge, or a height in its upper travel, on the
// left or the right half.
QPoint faderPoint(CZipSliderCtl& fader, int y, bool rightHalf)
{
    CRect rc;
    fader.GetClientRect(&rc);
    return QPoint(rightHalf ? rc.Width() - 2 : 2, y < 0 ? rc.Height() - 1 : y);
}

// --- what each kind binds ---------------------------------------------------------------------

struct BindingCase {
    const char* name;
    StripKind kind;
    int b;
    float* (*levels)(DEVICE_DATA&);
    DEP_ERR (*setLevel)(std::int32_t, std::int32_t, float);
    int meter;
};
void PrintTo(const BindingCase& c, std::ostream* os) { *os << c.name; }

float* inputMixerLevels(DEVICE_DATA& d) { return d.inputMixerLevel; }
float* swReturnLevels(DEVICE_DATA& d) { return d.swReturnMixerLevel; }
float* mixerOutputLevels(DEVICE_DATA& d) { return d.mixerOutputLevel; }
float* dacLevels(DEVICE_DATA& d) { return d.dacLevel; }
float* adcLevels(DEVICE_DATA& d) { return d.adcLevel; }

const BindingCase kBindings[] = {
    {"InputMixer3And4", StripKind::InputMixer, 2, inputMixerLevels, depSetInputMixerLevel, 2},
    {"SwReturn3And4", StripKind::SwReturn, 2, swReturnLevels, depSetSWReturnMixerLevel, 12},
    {"MixerOutput", StripKind::MixerOutput, 0, mixerOutputLevels, depSetMixerOutputLevel, 30},
    {"Output3And4", StripKind::Output, 2, dacLevels, depSetDACLevel, 22},
    {"Input3And4", StripKind::Input, 2, adcLevels, depSetADCLevel, 2},
};
// The digital pair has no converter on the Kestrel: its level stays where it is, but it meters.
const BindingCase kDigitalBindings[] = {
    {"DigitalOutput", StripKind::DigitalOutput, 8, dacLevels, depSetDACLevel, 28},
    {"DigitalInput", StripKind::DigitalInput, 8, adcLevels, depSetADCLevel, 8},
};

class StripBindingTest : public StripTest, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(StripBindingTest, TheLeftFaderAtItsEndSendsOffToTheLeftChannelOnly)
{
    const BindingCase& c = GetParam();
    CMixerChannel& strip = AddStrip(c.kind, c.b);
    ASSERT_EQ(c.setLevel(kDevice, c.b + 1, -20), DEP_ERR_NONE);
    ASSERT_EQ(c.setLevel(kDevice, c.b + 2, -20), DEP_ERR_NONE);
    Refresh();
    Key(strip.Fader(0), Qt::Key_End);
    DEVICE_DATA after = Board();
    EXPECT_EQ(c.levels(after)[c.b], -128.0f);
    EXPECT_EQ(c.levels(after)[c.b + 1], -20.0f);
    EXPECT_TRUE(dialog().IsModified());
}

class StripMeterTest : public StripBindingTest {};

TEST_P(StripMeterTest, TheMeterThreadDrivesTheStripsTwoMeters)
{
    const BindingCase& c = GetParam();
    CMixerChannel& strip = AddStrip(c.kind, c.b);
    float meters[DEP_METER_COUNT];
    std::fill(std::begin(meters), std::end(meters), -144.0f);
    meters[c.meter] = 0.0f;  // full scale on the left channel's meter only
    std::atomic<bool> done{false};
    std::thread meterThread([&] {
        strip.UpdateMeters(meters);
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    meterThread.join();
    CRect rc;
    strip.Meter(0).GetClientRect(&rc);
    EXPECT_EQ(strip.Meter(0).GetState().barHeight, rc.Height());
    EXPECT_LE(strip.Meter(1).GetState().barHeight, 0);
    // The red peak line starts at -1 dB of the meter as it is placed.
    EXPECT_DOUBLE_EQ(strip.Meter(0).GetState().hotHeight,
                     CPeakMeterCtrl::LevelHeight(-1, CMixerChannel::kFaderRangeDb, rc.Height()));

    // A new sample rate empties both meters until the next meter update.
    strip.SetSampleRate(48000);
    EXPECT_EQ(strip.Meter(0).GetState().barHeight, CMixerChannel::kMeterIdleDb);
    EXPECT_EQ(strip.Meter(0).GetState().peakHeight, CMixerChannel::kMeterIdleDb);
}

std::string bindingName(const ::testing::TestParamInfo<BindingCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Kinds, StripBindingTest, ::testing::ValuesIn(kBindings), bindingName);
INSTANTIATE_TEST_SUITE_P(Kinds, StripMeterTest, ::testing::ValuesIn(kBindings), bindingName);
INSTANTIATE_TEST_SUITE_P(DigitalKinds, StripMeterTest, ::testing::ValuesIn(kDigitalBindings), bindingName);

// --- faders and the link ----------------------------------------------------------------------

class StripFaderTest : public StripTest {
protected:
    // An input mixer pair 1/2 at the given levels, as the board and the strip show them.
    CMixerChannel& MixerPair(float left, float right)
    {
        CMixerChannel& strip = AddStrip(StripKind::InputMixer, 0);
        EXPECT_EQ(depSetInputMixerLevel(kDevice, 1, left), DEP_ERR_NONE);
        EXPECT_EQ(depSetInputMixerLevel(kDevice, 2, right), DEP_ERR_NONE);
        Refresh();
        return strip;
    }
};

TEST_F(StripFaderTest, LinkedFadersKeepTheirDistanceAndStopWhereTheQuieterOneIsOff)
{
    CMixerChannel& strip = MixerPair(-10, -20);
    click(strip.LinkButton().m_hWnd);
    const std::uint64_t both = strip.LeftBit() | strip.RightBit();
    EXPECT_EQ(mask(Board().linkLo, Board().linkHi) & both, both);
    EXPECT_TRUE(Checked(strip.LinkButton()));

    Key(strip.Fader(0), Qt::Key_Home);  // the left fader to the top
    EXPECT_EQ(Board().inputMixerLevel[0], 0.0f);
    EXPECT_EQ(Board().inputMixerLevel[1], -10.0f);
    EXPECT_EQ(strip.Fader(1).GetPos(), strip.Fader(1).PositionOf(-10));

    Key(strip.Fader(0), Qt::Key_End);  // as low as the link lets it go
    EXPECT_EQ(Board().inputMixerLevel[0], -118.0f);
    EXPECT_EQ(Board().inputMixerLevel[1], -128.0f);

    // Unlinked, the left fader reaches the bottom and the right one stays.
    click(strip.LinkButton().m_hWnd);
    EXPECT_EQ(mask(Board().linkLo, Board().linkHi) & both, 0u);
    Key(strip.Fader(0), Qt::Key_Home);
    Key(strip.Fader(0), Qt::Key_End);
    EXPECT_EQ(Board().inputMixerLevel[0], -128.0f);
    EXPECT_EQ(Board().inputMixerLevel[1], -128.0f);
}

TEST_F(StripFaderTest, ALinkSetOnTheBoardLimitsTheFadersToo)
{
    CMixerChannel& strip = MixerPair(-30, -10);
    ASSERT_EQ(depSetLink(kDevice, 0, static_cast<std::uint32_t>((strip.LeftBit() | strip.RightBit()) >> 32)), DEP_ERR_NONE);
    Refresh();
    EXPECT_TRUE(Checked(strip.LinkButton()));
    Key(strip.Fader(1), Qt::Key_Home);  // the right fader up: the left one follows 20 dB below
    EXPECT_EQ(Board().inputMixerLevel[1], 0.0f);
    EXPECT_EQ(Board().inputMixerLevel[0], -20.0f);
    Refresh();
    Key(strip.Fader(1), Qt::Key_End);
    EXPECT_EQ(Board().inputMixerLevel[1], -108.0f);
    EXPECT_EQ(Board().inputMixerLevel[0], -128.0f);
}

TEST_F(StripFaderTest, AFaderPressedAtItsBottomSendsOff)
{
    CMixerChannel& strip = MixerPair(-10, -10);
    const QPoint bottom = faderPoint(strip.Fader(0), -1, false);
    press(strip.Fader(0).m_hWnd, bottom);
    release(strip.Fader(0).m_hWnd, bottom);
    EXPECT_EQ(Board().inputMixerLevel[0], -128.0f);
    EXPECT_EQ(Board().inputMixerLevel[1], -10.0f);
}

TEST_F(StripFaderTest, AFaderGrabbedByItsRightHalfMovesBothChannels)
{
    CMixerChannel& strip = MixerPair(-20, -30);
    const QPoint top = faderPoint(strip.Fader(0), 2, true);  // above the travel: the top, 0 dB
    press(strip.Fader(0).m_hWnd, top);
    release(strip.Fader(0).m_hWnd, top);
    EXPECT_EQ(Board().inputMixerLevel[0], 0.0f);
    EXPECT_EQ(Board().inputMixerLevel[1], 0.0f);
    EXPECT_EQ(strip.Fader(1).GetPos(), 0);

    // By its left half only the left channel moves, and the balance shows the new difference.
    Refresh();
    const QPoint bottom = faderPoint(strip.Fader(0), -1, false);
    press(strip.Fader(0).m_hWnd, bottom);
    release(strip.Fader(0).m_hWnd, bottom);
    EXPECT_EQ(Board().inputMixerLevel[0], -128.0f);
    EXPECT_EQ(Board().inputMixerLevel[1], 0.0f);
    EXPECT_NEAR(strip.BalanceKnob().GetValue(), 127, 0.5);  // 16 sqrt 128 is past the knob's end
}

TEST_F(StripFaderTest, AnUpdateFromTheNotificationThreadMovesTheControlsOnTheWindowsThread)
{
    CMixerChannel& strip = MixerPair(-10, -10);
    ASSERT_EQ(depSetInputMixerLevel(kDevice, 1, -30), DEP_ERR_NONE);
    ASSERT_EQ(depSetLink(kDevice, 0, static_cast<std::uint32_t>((strip.LeftBit() | strip.RightBit()) >> 32)), DEP_ERR_NONE);
    dialog().RefreshFromDevice();
    std::atomic<bool> done{false};
    std::thread notification([&] {
        strip.UpdateFromData();
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    notification.join();
    kt::win32ui::pump();  // what the thread handed over
    EXPECT_EQ(strip.Fader(0).GetPos(), strip.Fader(0).PositionOf(-30));
    EXPECT_TRUE(Checked(strip.LinkButton()));
    EXPECT_NEAR(strip.BalanceKnob().GetValue(), 16 * std::sqrt(20.0), 0.254);
}

TEST_F(StripFaderTest, TheDataLockIsHeldFromThePressThatStartsADragToItsRelease)
{
    CMixerChannel& strip = MixerPair(-10, -10);
    // Whether another thread gets the lock; after a release the library's notification thread
    // may hold it for a moment while it reads the board, so that thread waits a while for it.
    auto lockFree = [&](DWORD waitMs) {
        bool taken = false;
        std::thread other([&] {
            taken = dialog().DataLock().Lock(waitMs);
            if (taken)
                dialog().DataLock().Unlock();
        });
        other.join();
        return taken;
    };
    for (CWnd* control : {static_cast<CWnd*>(&strip.Fader(1)), static_cast<CWnd*>(&strip.BalanceKnob())}) {
        press(control->m_hWnd, QPoint(5, 30));
        EXPECT_FALSE(lockFree(0)) << "while the button is down";
        release(control->m_hWnd, QPoint(5, 30));
        EXPECT_TRUE(lockFree(10000)) << "after the release";
    }
}

// --- the balance knob ---------------------------------------------------------------------------

struct BalanceCase {
    const char* name;
    double knob;
    double leftBelow, rightBelow;  // dB below the louder fader
};
void PrintTo(const BalanceCase& c, std::ostream* os) { *os << c.name; }

const BalanceCase kBalances[] = {
    {"MinusThirtyTwoPutsTheRightFourDbBelow", -32, 0, 4},
    {"ThirtyTwoPutsTheLeftFourDbBelow", 32, 4, 0},
    {"MinusTwentyIsNotTruncatedBeforeSquaring", -20, 0, 1.5625},
    {"TheCentreSetsBothToTheLouder", 0, 0, 0},
};

class StripBalanceTest : public StripFaderTest, public ::testing::WithParamInterface<BalanceCase> {};

TEST_P(StripBalanceTest, TheQuieterChannelFallsBySquareOfASixteenth)
{
    const BalanceCase& c = GetParam();
    CMixerChannel& strip = MixerPair(-12, -10);
    strip.BalanceKnob().SetValue(c.knob, true);  // as a turn of the knob reports it
    // The knob's steps are 0.254 apart, and the board keeps 1/256 dB.
    EXPECT_NEAR(Board().inputMixerLevel[0], -10 - c.leftBelow, 0.02);
    EXPECT_NEAR(Board().inputMixerLevel[1], -10 - c.rightBelow, 0.02);
    EXPECT_TRUE(dialog().IsModified());
}

INSTANTIATE_TEST_SUITE_P(Knob, StripBalanceTest, ::testing::ValuesIn(kBalances),
                         [](const ::testing::TestParamInfo<BalanceCase>& info) { return std::string(info.param.name); });

TEST_F(StripFaderTest, TheBalanceKnobShowsTheDifferenceOfTheLevels)
{
    CMixerChannel& strip = MixerPair(-10, -14);
    EXPECT_NEAR(strip.BalanceKnob().GetValue(), -32, 0.254);
    ASSERT_EQ(depSetInputMixerLevel(kDevice, 2, -1), DEP_ERR_NONE);
    Refresh();
    EXPECT_NEAR(strip.BalanceKnob().GetValue(), 48, 0.254);

    // Moved by hand, either fader turns the knob toward the louder side at once.
    Key(strip.Fader(0), Qt::Key_Home);
    EXPECT_NEAR(strip.BalanceKnob().GetValue(), -16, 0.254);
    Refresh();
    Key(strip.Fader(1), Qt::Key_End);
    EXPECT_NEAR(strip.BalanceKnob().GetValue(), -127, 0.254);
    Refresh();
    ASSERT_EQ(depSetInputMixerLevel(kDevice, 1, -17), DEP_ERR_NONE);
    Refresh();
    Key(strip.Fader(1), Qt::Key_Home);
    EXPECT_NEAR(strip.BalanceKnob().GetValue(), 16 * std::sqrt(17.0), 0.254);
}

TEST_F(StripFaderTest, APanKnobSendsItsValueNegatedAndShowsTheBoardsPanNegated)
{
    CMixerChannel& strip = MixerPair(-10, -10);
    const float rightBefore = Board().inputMixerPan[1];
    strip.PanKnob(0).SetValue(-40, true);  // turned left of the centre
    const double sent = strip.PanKnob(0).GetValue();
    EXPECT_NEAR(Board().inputMixerPan[0], -sent, kPanStep);
    EXPECT_GT(Board().inputMixerPan[0], 0);  // positive pans lean to the left channel
    EXPECT_EQ(Board().inputMixerPan[1], rightBefore);

    ASSERT_EQ(depSetInputMixerPan(kDevice, 2, 60), DEP_ERR_NONE);
    Refresh();
    EXPECT_NEAR(strip.PanKnob(1).GetValue(), -60, 0.254);
    EXPECT_EQ(strip.PanKnob(1).GetReadout(), "L60");
}

// --- solo and mute ----------------------------------------------------------------------------

struct MaskCase {
    const char* name;
    bool mute;      // else solo
    bool linked;
    int side;       // the button clicked
    bool leftBit, rightBit;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

const MaskCase kMasks[] = {
    {"SoloLeftAloneSetsTheLeftBit", false, false, 0, true, false},
    {"SoloRightAloneSetsTheRightBit", false, false, 1, false, true},
    {"SoloLeftOfALinkedPairSetsBothBits", false, true, 0, true, true},
    {"MuteRightAloneSetsTheRightBit", true, false, 1, false, true},
    {"MuteRightOfALinkedPairSetsBothBits", true, true, 1, true, true},
};

class StripMaskTest : public StripTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(StripMaskTest, TheButtonSetsItsBitsAndBothButtonsShowTheBoardsMask)
{
    const MaskCase& c = GetParam();
    CMixerChannel& strip = AddStrip(StripKind::SwReturn, 2);  // bits 2 and 3 of the low words
    CMixerChannel& other = AddStrip(StripKind::InputMixer, 0);  // bits 42 and 43 of the high words
    // A bit of another strip in the same mask (a mute request is ignored while a solo is active).
    click((c.mute ? other.MuteButton(1) : other.SoloButton(1)).m_hWnd);
    if (c.linked)
        click(strip.LinkButton().m_hWnd);
    click((c.mute ? strip.MuteButton(c.side) : strip.SoloButton(c.side)).m_hWnd);
    Refresh();

    const DEVICE_DATA d = Board();
    const std::uint64_t set = c.mute ? mask(d.muteLo, d.muteHi) : mask(d.soloLo, d.soloHi);
    const std::uint64_t expected = (c.leftBit ? strip.LeftBit() : 0) | (c.rightBit ? strip.RightBit() : 0);
    EXPECT_EQ(set & (strip.LeftBit() | strip.RightBit()), expected);
    // The other strip's bit is kept.
    EXPECT_NE(set & other.RightBit(), 0u);
    CButtonST* buttons[2] = {c.mute ? &strip.MuteButton(0) : &strip.SoloButton(0),
                             c.mute ? &strip.MuteButton(1) : &strip.SoloButton(1)};
    EXPECT_EQ(Checked(*buttons[0]), c.leftBit);
    EXPECT_EQ(Checked(*buttons[1]), c.rightBit);

    // A second click clears what the first set.
    click(buttons[c.side]->m_hWnd);
    const DEVICE_DATA again = Board();
    const std::uint64_t cleared = c.mute ? mask(again.muteLo, again.muteHi) : mask(again.soloLo, again.soloHi);
    EXPECT_EQ(cleared & (strip.LeftBit() | strip.RightBit()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Buttons, StripMaskTest, ::testing::ValuesIn(kMasks),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

TEST_F(StripTest, MuteButtonsShowTheMuteInEffectNotTheUsersMask)
{
    CMixerChannel& strip = AddStrip(StripKind::SwReturn, 0);
    CMixerChannel& soloed = AddStrip(StripKind::SwReturn, 2);
    click(soloed.SoloButton(0).m_hWnd);  // a solo elsewhere silences this pair
    Refresh();
    const DEVICE_DATA d = Board();
    ASSERT_EQ(mask(d.muteLo, d.muteHi) & strip.LeftBit(), 0u);
    ASSERT_NE(mask(d.combinedMaskLo, d.combinedMaskHi) & strip.LeftBit(), 0u);
    EXPECT_TRUE(Checked(strip.MuteButton(0)));
    EXPECT_FALSE(Checked(soloed.MuteButton(0)));
}

// --- input level buttons ------------------------------------------------------------------------

struct LevelCase {
    const char* name;
    float adcLevel;
    int checked;  // index of the checked button, -1 for none
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

const LevelCase kLevels[] = {
    {"ZeroDbChecksPlusFour", 0.0f, 0},      {"SixDbChecksCon", 6.0f, 1},
    {"TwelveDbChecksMinusTen", 12.0f, 2},   {"ThreeDbChecksNone", 3.0f, -1},
    {"TwelveAndAHalfTruncatesToTwelve", 12.5f, 2}, {"JustBelowSixChecksNone", 5.5f, -1},
};

class StripLevelTest : public StripTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(StripLevelTest, TheWholeDbOfTheConverterLevelPicksTheButton)
{
    const LevelCase& c = GetParam();
    CMixerChannel& strip = AddStrip(StripKind::Input, 2);
    ASSERT_EQ(depSetADCLevel(kDevice, 4, c.adcLevel), DEP_ERR_NONE);  // the right channel of 3/4
    ASSERT_EQ(depSetADCLevel(kDevice, 3, 6.0f), DEP_ERR_NONE);
    Refresh();
    for (int i = 0; i < CMixerChannel::kLevelButtons; ++i) {
        EXPECT_EQ(Checked(strip.LevelButton(1, i)), i == c.checked) << "right button " << i;
        EXPECT_EQ(Checked(strip.LevelButton(0, i)), i == 1) << "left button " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, StripLevelTest, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(StripTest, ALevelButtonSetsItsChannelsConverterLevel)
{
    CMixerChannel& strip = AddStrip(StripKind::Input, 2);
    click(strip.LevelButton(1, 2).m_hWnd);  // "-10dB" of the right channel
    EXPECT_EQ(Board().adcLevel[3], 12.0f);
    // The left channel's LED sits at the left end of its button, left of the caption.
    click(strip.LevelButton(0, 1).m_hWnd, QPoint(5, 6));  // "con" of the left channel
    EXPECT_EQ(Board().adcLevel[2], 6.0f);
    EXPECT_EQ(Board().adcLevel[3], 12.0f);
    EXPECT_TRUE(Checked(strip.LevelButton(0, 1)));
    EXPECT_FALSE(Checked(strip.LevelButton(0, 0)));
    EXPECT_TRUE(Checked(strip.LevelButton(1, 2)));
}

// --- the output source selector -----------------------------------------------------------------

struct SourceListCase {
    const char* name;
    StripKind kind;
    int b;
    std::vector<std::string> items;
};
void PrintTo(const SourceListCase& c, std::ostream* os) { *os << c.name; }

const SourceListCase kSourceLists[] = {
    {"Outputs1And2ListTheMixer", StripKind::Output, 0, {"sw rtn", "mixer", "1/2 in", "3/4 in", "aes in", "aes inv in"}},
    {"Outputs3And4DoNot", StripKind::Output, 2, {"sw rtn", "1/2 in", "3/4 in", "aes in", "aes inv in"}},
    {"TheDigitalPairListsTheMixer", StripKind::DigitalOutput, 8, {"sw rtn", "mixer", "1/2 in", "3/4 in", "aes in", "aes inv in"}},
};

class StripSourceListTest : public StripTest, public ::testing::WithParamInterface<SourceListCase> {};

TEST_P(StripSourceListTest, TheKestrelsSelectorOffersTheSourcesOfThePair)
{
    CMixerChannel& strip = AddStrip(GetParam().kind, GetParam().b, IDS_OUT_1_2);
    EXPECT_EQ(Items(strip.SourceSelector()), GetParam().items);
    EXPECT_TRUE(Shown(strip.SourceSelector()));
    EXPECT_TRUE(Shown(strip.SourceCaption()));
}

INSTANTIATE_TEST_SUITE_P(Kestrel, StripSourceListTest, ::testing::ValuesIn(kSourceLists),
                         [](const ::testing::TestParamInfo<SourceListCase>& info) { return std::string(info.param.name); });

TEST_F(StripTest, ChoosingASourceSendsItsCodeForThePairsFirstOutput)
{
    CMixerChannel& strip = AddStrip(StripKind::Output, 2, IDS_OUT_3_4);
    CComboST& selector = strip.SourceSelector();
    selector.SetCurSel(4);  // "aes inv in"
    strip.SendMessage(WM_COMMAND, MAKEWPARAM(CMixerChannel::kSourceSelectorId, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(selector.m_hWnd));
    EXPECT_EQ(Board().outputSource[2], output_source::kAesInvertedIn);
    EXPECT_EQ(Board().outputSource[3], output_source::kSwReturn);
    EXPECT_TRUE(dialog().IsModified());
}

TEST_F(StripTest, ASourceThePairDoesNotListShowsTheSoftwareReturn)
{
    CMixerChannel& outputs12 = AddStrip(StripKind::Output, 0, IDS_OUT_1_2);
    CMixerChannel& outputs34 = AddStrip(StripKind::Output, 2, IDS_OUT_3_4);
    ASSERT_EQ(depSetOutputSource(kDevice, 1, output_source::kMixer), DEP_ERR_NONE);
    ASSERT_EQ(depSetOutputSource(kDevice, 3, output_source::kMixer), DEP_ERR_NONE);
    Refresh();
    EXPECT_EQ(outputs12.SourceSelector().GetCurSel(), 1);  // "mixer"
    EXPECT_EQ(outputs34.SourceSelector().GetCurSel(), 0);  // "sw rtn": 3/4 has no mixer item
    ASSERT_EQ(depSetOutputSource(kDevice, 1, output_source::kAesIn), DEP_ERR_NONE);
    Refresh();
    EXPECT_EQ(outputs12.SourceSelector().GetCurSel(), 4);  // "aes in"
}

}  // namespace
}  // namespace cpl_test
