// Channel strips as they look: which controls each kind shows and greys on each model, where the
// controls sit, and grabs a person can look at (build/screenshots/cpl/strip_*.png).
#include "strip_fixture.h"

#include <sstream>

namespace cpl_test {
namespace {

// The controls a strip shows, in a fixed order; "-off" marks a greyed one, "nocap" faders drawn
// without their cap.
std::string shownControls(CMixerChannel& s)
{
    // Each control is sampled once, on side 0 (the level buttons by their first), so a difference
    // between the two sides of a strip does not show in this text.
    std::ostringstream out;
    auto add = [&](const char* name, CWnd& w) {
        // The control's own style bit is read, not IsWindowVisible, so the answer does not depend
        // on whether the parent windows are shown.
        if (!(w.GetStyle() & WS_VISIBLE))
            return;
        // The position is 0 only while nothing is written, so the first name gets no leading
        // space: "faders source", not " faders source".
        out << (out.tellp() > 0 ? " " : "") << name << (w.IsWindowEnabled() ? "" : "-off");
    };
    add("balance", s.BalanceKnob());
    add("pans", s.PanKnob(0));
    add("solo", s.SoloButton(0));
    add("mute", s.MuteButton(0));
    add("link", s.LinkButton());
    add("faders", s.Fader(0));
    add("levels", s.LevelButton(0, 0));
    add("source", s.SourceSelector());
    return out.str();
}

// One row of the table: the board to boot, the strip to make on it, and what that strip must show.
// The name becomes part of the test's name, so it has to be unique and keep to letters, digits and
// underscores.
struct ShownCase {
    const char* name;
    BoardModel board;
    StripKind kind;
    int b;
    const char* shown;
    bool caps;
};
// GoogleTest finds this by argument lookup and prints the row's name on a failure; without it the
// struct would come out as raw bytes.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

// The texts are compared whole, so their words must stand in the order of the add calls in
// shownControls. The two Loch InputMixer rows differ only in the number handed to MakeStrip: 0
// expects "pans", 2 expects "pans-off".
const ShownCase kShown[] = {
    {"KestrelInputMixer", BoardModel::Kestrel, StripKind::InputMixer, 0, "balance pans solo mute link faders", true},
    {"KestrelSoftwareReturn", BoardModel::Kestrel, StripKind::SwReturn, 2, "balance pans solo mute link faders", true},
    {"KestrelMixerOutput", BoardModel::Kestrel, StripKind::MixerOutput, 0, "balance mute link faders", true},
    {"KestrelOutput", BoardModel::Kestrel, StripKind::Output, 2, "balance solo mute link faders source", true},
    {"KestrelDigitalOutputOnlyShows", BoardModel::Kestrel, StripKind::DigitalOutput, 8, "faders source", false},
    {"KestrelInputHasLevelButtons", BoardModel::Kestrel, StripKind::Input, 0, "faders levels", false},
    {"KestrelDigitalInputHasNone", BoardModel::Kestrel, StripKind::DigitalInput, 8, "faders", false},
    {"TarnOutputOnlyShows", BoardModel::Tarn, StripKind::Output, 0, "faders source", false},
    {"TarnDigitalPairIsLeftAlone", BoardModel::Tarn, StripKind::Output, 8, "balance solo mute link faders source", true},
    {"MereOutputIsSet", BoardModel::Mere, StripKind::Output, 2, "balance solo mute link faders source", true},
    {"MereInputHasNoLevelButtons", BoardModel::Mere, StripKind::Input, 0, "faders", false},
    {"FellInputHasLevelButtons", BoardModel::Fell, StripKind::Input, 2, "faders levels", false},
    {"LochLightFirstPairKeepsItsPans", BoardModel::Loch, StripKind::InputMixer, 0, "balance pans solo mute link faders", true},
    {"LochLightSecondPairGreysItsPans", BoardModel::Loch, StripKind::InputMixer, 2, "balance pans-off solo mute link faders", true},
    {"LochDarkPairGreysItsPans", BoardModel::Loch, StripKind::SwReturn, 0, "balance pans-off solo mute link faders", true},
};

class StripShownTest : public StripTest, public ::testing::WithParamInterface<ShownCase> {
protected:
    // GetParam is static and already set when the fixture is constructed, so the row's board can
    // be passed to the base before SetUp runs.
    StripShownTest() : StripTest({GetParam().board}) {}
};

TEST_P(StripShownTest, TheModelAndTheKindChooseTheControls)
{
    const ShownCase& c = GetParam();
    CMixerChannel& strip = AddStrip(c.kind, c.b);
    EXPECT_EQ(shownControls(strip), c.shown);
    CRect rc;
    strip.Fader(0).GetClientRect(&rc);
    // A capless fader shows nothing in the cap's column but the scale marks.
    const QImage image = kt::win32ui::grab(strip.Fader(0).m_hWnd);
    // The probe follows the fader's present position: the cap's top there, half its height down,
    // then three pixels more.
    const int capMiddle = strip.Fader(0).CapTop(strip.Fader(0).GetPos()) + CZipSliderCtl::kCapHeight / 2 + 3;
    // The comparison works both ways: a strip with caps must have exactly this grey here, and a
    // capless one must have any other colour.
    EXPECT_EQ(pixelAt(image, CZipSliderCtl::kCapWidth / 2, capMiddle) == 0xC2C2C2, c.caps);
    // Every strip meters its pair.
    EXPECT_TRUE(Shown(strip.Meter(0)));
    EXPECT_TRUE(Shown(strip.Meter(1)));
}

INSTANTIATE_TEST_SUITE_P(Models, StripShownTest, ::testing::ValuesIn(kShown),
                         [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// --- placement ----------------------------------------------------------------------------------

CRect placed(CMixerChannel& strip, CWnd& control)
{
    // The rectangle goes from screen to strip client coordinates, mapped as two points, so the
    // result does not depend on where the strip stands in the host window. Hidden controls are
    // measured too.
    RECT rc{};
    ::GetWindowRect(control.m_hWnd, &rc);
    ::MapWindowPoints(nullptr, strip.m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    return CRect(rc);
}

TEST_F(StripTest, AMixerStripWithPansPutsItsButtonsBelowThem)
{
    CMixerChannel& s = AddStrip(StripKind::InputMixer, 0);  // 68 wide: W/2 = 34, E = 2, rows from 263
    // Rectangles read left, top, right, bottom. The knob is 30 wide and centred on W/2: 34 - 15 =
    // 19 and 34 + 15 = 49.
    EXPECT_EQ(placed(s, s.BalanceKnob()), CRect(19, 23, 49, 69));
    EXPECT_EQ(placed(s, s.Fader(0)), CRect(13, 74, 39, 206));
    EXPECT_EQ(placed(s, s.Fader(1)), CRect(39, 74, 55, 206));
    EXPECT_EQ(placed(s, s.Meter(0)), CRect(4, 89, 10, 196));
    // The meters mirror each other about x = 34: 4 to 10 on the left, 58 to 64 on the right.
    EXPECT_EQ(placed(s, s.Meter(1)), CRect(58, 89, 64, 196));
    EXPECT_EQ(placed(s, s.PanKnob(0)), CRect(2, 212, 32, 258));
    EXPECT_EQ(placed(s, s.PanKnob(1)), CRect(36, 212, 66, 258));
    EXPECT_EQ(placed(s, s.SoloButton(1)), CRect(36, 263, 64, 275));
    // The rows are 12 high with 2 between them: solo starts at 263, mute at 263 + 14 = 277.
    EXPECT_EQ(placed(s, s.MuteButton(0)), CRect(4, 277, 32, 289));
    EXPECT_EQ(placed(s, s.LinkButton()), CRect(20, 295, 48, 307));
}

TEST_F(StripTest, AnInputStripStacksItsLevelButtonsBesideTheirCaptions)
{
    CMixerChannel& s = AddStrip(StripKind::Input, 0);  // 81 wide: W/2 = 40, rows from 208
    // With the same step of 14, the three level rows start at 222, 236 and 250.
    EXPECT_EQ(placed(s, s.LevelButton(0, 0)), CRect(10, 222, 38, 234));
    EXPECT_EQ(placed(s, s.LevelButton(0, 2)), CRect(10, 250, 38, 262));
    EXPECT_EQ(placed(s, s.LevelButton(1, 1)), CRect(60, 236, 70, 248));
    EXPECT_EQ(placed(s, s.LevelCaption(1)), CRect(22, 236, 58, 248));
    EXPECT_EQ(placed(s, s.LinkButton()), CRect(26, 268, 54, 280));  // below the three rows
    // Link and source are hidden on this strip (the table expects "faders levels"), yet they keep
    // a place, and their rows may overlap: link ends at 280, source starts at 276.
    EXPECT_EQ(placed(s, s.SourceSelector()).TopLeft(), CPoint(8, 276));
}

// --- what a person sees -------------------------------------------------------------------------

TEST_F(StripTest, GrabsOfEachPageKindOfStrip)
{
    // The two sides can hold different levels because SetUp has unlinked the pair.
    ASSERT_EQ(depSetInputMixerLevel(0, 1, -6), DEP_ERR_NONE);
    ASSERT_EQ(depSetInputMixerLevel(0, 2, -20), DEP_ERR_NONE);
    ASSERT_EQ(depSetInputMixerPan(0, 1, 40), DEP_ERR_NONE);
    ASSERT_EQ(depSetADCLevel(0, 2, 6), DEP_ERR_NONE);
    ASSERT_EQ(depSetDACLevel(0, 1, -3), DEP_ERR_NONE);
    AddStrip(StripKind::InputMixer, 0, IDS_IN_1_2);
    AddStrip(StripKind::SwReturn, 0, IDS_SW_1_2_RTN);
    AddStrip(StripKind::MixerOutput, 0, IDS_MASTER);
    // The reference outlives the later AddStrip calls: strips_ holds pointers, so its growth does
    // not move the strips themselves. This strip starts at x = 3 * 68 = 204, and all six end at
    // 447, inside the host's 486.
    CMixerChannel& output = AddStrip(StripKind::Output, 0, IDS_OUT_1_2);
    AddStrip(StripKind::Input, 0, IDS_IN_1_2);
    AddStrip(StripKind::DigitalOutput, 8, IDS_AES_OUT);
    click(output.SoloButton(0).m_hWnd);
    click(output.LinkButton().m_hWnd);
    // The levels above went straight to the board, past the strips; this reads the device data
    // again and fills every strip from it before the grab.
    Refresh();
    float meters[DEP_METER_COUNT];
    // A staircase from -40 to -4 in steps of 4, starting over at every tenth meter, so
    // neighbouring meters differ.
    for (int i = 0; i < DEP_METER_COUNT; ++i)
        meters[i] = -40.0f + static_cast<float>(i % 10) * 4;
    for (auto& strip : strips_)
        strip->UpdateMeters(meters);
    // Pending paints have to be handled before the grab, or the picture could miss the new meter
    // levels.
    kt::win32ui::pump();

    const QImage image = kt::win32ui::grab(host_.m_hWnd);
    // An existing directory is no error here, while save would fail if the directory were missing.
    std::filesystem::create_directories(KT_SCREENSHOT_DIR);
    EXPECT_TRUE(image.save(QString::fromStdString(std::string(KT_SCREENSHOT_DIR) + "/strip_kinds.png")));
    // The solo of the output strip is lit in its colour, the strips' boxes are dark or light.
    const CRect solo = placed(output, output.SoloButton(0));
    // The button's place is relative to its strip and the picture's to the host, so the strip's
    // own corner in the host is added to it.
    CRect at;
    output.GetWindowRect(&at);
    host_.ScreenToClient(&at);
    EXPECT_EQ(pixelAt(image, at.left + solo.left + 3, at.top + solo.top + 2), RGB(250, 250, 0));
    // This point is bare background: x = 2 is left of the meter (from 4), and y = 72 lies between
    // the balance knob (to 69) and the faders (from 74). Adding 68 gives the same spot on the
    // second strip.
    EXPECT_EQ(pixelAt(image, 2, 72), RGB(230, 230, 230));       // the input mixer strip: light
    EXPECT_EQ(pixelAt(image, 68 + 2, 72), RGB(0x36, 0x36, 0x2E));  // the software return: dark
}

}  // namespace
}  // namespace cpl_test
