// The mixer page in the real main window: which strips a board shows and where, and scrolling
// whole strips through the tab's scroll bar (its range by the page's width, each scroll code, a
// resize and a device switch going back to the start).
#include "cpl_fixture.h"
#include "strip_page_probe.h"

#include "app/main_window_ids.h"
#include "base_tab_ctrl.h"
#include "pages/orca_mixer_page.h"

namespace cpl_test {
namespace {

// The titles of the strips a Kestrel shows, from left to right. SideBySide turns them into the
// expected layout, so both the order and the spelling count.
const std::vector<std::string> kKestrelMixer = {"master",     "1/2 in",     "3/4 in", "aes in",
                                                "sw 1/2 rtn", "sw 3/4 rtn", "aes rtn"};
// The distance from one strip's left edge to the next. A strip is 68 wide, which leaves a gap of
// 7: the first covers 6 to 74 and the second starts at 81. One scroll step moves the content by
// this much.
constexpr int kPitch = 75;

class MixerPageTest : public CplTest {
protected:
    // Derived fixtures pass their own boards; without a list the test runs with a single Kestrel.
    explicit MixerPageTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}) : CplTest(std::move(boards)) {}

    void SetUp() override
    {
        CplTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running. That is what lets page()
        // dereference its cast without a check. The base SetUp has to come first, as the dialog is
        // used here.
        ASSERT_NE(dynamic_cast<COrcaMixerPage*>(dialog().Page(0)), nullptr) << "the first tab is not the mixer page";
    }
    COrcaMixerPage& page() { return *dynamic_cast<COrcaMixerPage*>(dialog().Page(0)); }
    CEnTabCtrl& tab() { return dialog().Tab(); }
    CScrollBarCtrl& bar() { return tab().ScrollBar(); }
    SCROLLINFO barInfo()
    {
        // The structure's size must be filled in before the call, and the mask asks for range,
        // page and position at once. The remaining fields start at zero.
        SCROLLINFO si{sizeof si, SIF_ALL};
        bar().GetScrollInfo(&si);
        return si;
    }
    // The page's client width, as the tab would make it.
    void resizePage(int width)
    {
        // MoveWindow takes coordinates relative to the parent, so the screen rectangle is
        // converted to the tab's client area first. Position and height stay as they were.
        CRect r;
        page().GetWindowRect(&r);
        tab().ScreenToClient(&r);
        page().MoveWindow(r.left, r.top, width, r.Height());
        kt::win32ui::pump();
    }
    // A scroll message as the scroll bar sends it to the tab, which passes it to the current page.
    void scroll(UINT code, UINT pos = 0)
    {
        // The position travels in the upper half of wParam and matters only to the thumb codes.
        // The bar's handle in lParam marks the message as coming from a scroll bar control, not
        // from a window's built-in bar.
        tab().SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(bar().m_hWnd));
        kt::win32ui::pump();
    }
    // Becomes negative once the content is scrolled: 6 - 75 = -69 after one step.
    int masterX() { return StripRect(page(), 0).left; }
};

TEST_F(MixerPageTest, AKestrelShowsSevenStripsOnTheSeventyFivePixelPitchAndTheScrollBar)
{
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch));
    EXPECT_FALSE(page().ShowsMessage());
    // One more than the strips shown: the page also holds a strip that a Kestrel keeps hidden.
    EXPECT_EQ(page().SlotCount(), 8);
    EXPECT_EQ(StripRect(page(), 0), CRect(6, 5, 6 + 68, 5 + 317));
    EXPECT_TRUE(Shown(bar()));
    saveGrab("mixer_kestrel");
}

TEST_F(MixerPageTest, ThePageIsGreyBetweenItsStripsAndTheGrabShowsThem)
{
    QImage shot = grab();
    CRect page;
    // The local rectangle hides the fixture's page() in this scope, hence the explicit this. It is
    // converted to the dialog's client coordinates because the grab is addressed in them.
    this->page().GetWindowRect(&page);
    dialog().ScreenToClient(&page);
    // The gap between the master strip (6..74) and "1/2 in" (81..149).
    EXPECT_EQ(pixelAt(shot, page.left + 77, page.top + 100), RGB(215, 215, 215));
    // Inside the master strip something else is drawn.
    EXPECT_NE(pixelAt(shot, page.left + 8, page.top + 8), RGB(215, 215, 215));
}

struct WidthCase {
    int clientWidth;
    int hidden;   // strips the width cannot show: the scroll range beyond the page
    int visible;  // whole strips that fit
};

// Found by GoogleTest when it reports a parameter; without it a failure would print the
// structure's raw bytes.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.clientWidth << " pixels"; }

class MixerPageWidth : public MixerPageTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(MixerPageWidth, TheScrollRangeIsTheStripsThatDoNotFit)
{
    const WidthCase c = GetParam();
    resizePage(c.clientWidth);
    EXPECT_EQ(page().HiddenCount(), c.hidden);
    const SCROLLINFO si = barInfo();
    EXPECT_EQ(si.nMin, 0);
    // A scroll bar's maximum is inclusive and its last reachable position is nMax - nPage + 1.
    // With 4 visible and 4 hidden that is 7 - 4 + 1 = 4, the hidden count, so the thumb reaches
    // its end exactly when the content does.
    EXPECT_EQ(si.nMax, c.visible + c.hidden - 1);
    EXPECT_EQ(si.nPage, static_cast<UINT>(c.visible));
    EXPECT_EQ(bar().IsWindowEnabled() != FALSE, c.hidden > 0);  // without room it stays drawn, disabled
    EXPECT_TRUE(Shown(bar()));
    // Going to the far end proves that the page uses the same limit as the bar. With 4 hidden
    // strips the master strip ends at 6 - 300 = -294; with none it stays at 6.
    scroll(SB_RIGHT);
    EXPECT_EQ(page().ScrollPosition(), c.hidden);
    EXPECT_EQ(masterX(), 6 - kPitch * c.hidden);
}

// The visible count is the width divided by 75, rounded down. The hidden count fits the eight
// slots, not the seven strips shown: (600 - width) / 75, rounded down. So 460 gives 140 / 75 = 1,
// 525 gives exactly 1, and 526 leaves 74 and gives 0. That is why 525 and 526 stand side by side.
INSTANTIATE_TEST_SUITE_P(ClientWidths, MixerPageWidth,
                         ::testing::Values(WidthCase{460, 1, 6}, WidthCase{525, 1, 7}, WidthCase{526, 0, 7},
                                           WidthCase{600, 0, 8}, WidthCase{300, 4, 4}),
                         [](const ::testing::TestParamInfo<WidthCase>& info) {
                             return "At" + std::to_string(info.param.clientWidth) + "PixelsWith" +
                                    std::to_string(info.param.hidden) + "Hidden";
                         });

// One scroll message from a known start. The position field is read for the thumb codes; the other
// rows leave it at 0.
struct ScrollCase {
    const char* name;
    int clientWidth;
    int start;
    UINT code;
    UINT pos;
    int expected;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class MixerPageScrollCode : public MixerPageTest, public ::testing::WithParamInterface<ScrollCase> {};

// A step to the side moves one strip, and a page step moves as many as are visible but at least
// one. The result is kept between 0 and the hidden count: at 225 pixels a page right from 4 would
// reach 7 and stops at 5, and at 60 pixels, with no whole strip visible, it goes from 0 to 1.
TEST_P(MixerPageScrollCode, MovesTheContentByWholeStripsWithinTheRange)
{
    const ScrollCase c = GetParam();
    resizePage(c.clientWidth);
    // Thumb tracking goes straight to a given position, so it serves to set the start. The
    // assertion after it keeps a wrong start from being blamed on the code under test.
    scroll(SB_THUMBTRACK, static_cast<UINT>(c.start));
    ASSERT_EQ(page().ScrollPosition(), c.start);
    scroll(c.code, c.pos);
    EXPECT_EQ(page().ScrollPosition(), c.expected);
    // The page's position, the bar's thumb and the strips' places are checked separately, as each
    // could fall behind the others.
    EXPECT_EQ(bar().GetScrollPos(), c.expected);
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch, c.expected));
}

// At 225 pixels three strips fit and five do not; under 75 pixels none fits and seven do not.
INSTANTIATE_TEST_SUITE_P(
    Codes, MixerPageScrollCode,
    ::testing::Values(ScrollCase{"LineRightStepsOne", 225, 0, SB_LINERIGHT, 0, 1},
                      ScrollCase{"LineLeftAtTheStartStays", 225, 0, SB_LINELEFT, 0, 0},
                      ScrollCase{"LineRightAtTheEndStays", 225, 5, SB_LINERIGHT, 0, 5},
                      ScrollCase{"PageRightStepsTheVisibleStrips", 225, 0, SB_PAGERIGHT, 0, 3},
                      ScrollCase{"PageLeftStepsTheVisibleStrips", 225, 4, SB_PAGELEFT, 0, 1},
                      ScrollCase{"PageRightNearTheEndStopsThere", 225, 4, SB_PAGERIGHT, 0, 5},
                      ScrollCase{"PageRightWithNoWholeStripVisibleStepsOne", 60, 0, SB_PAGERIGHT, 0, 1},
                      ScrollCase{"PageLeftWithNoWholeStripVisibleStepsOne", 60, 3, SB_PAGELEFT, 0, 2},
                      ScrollCase{"ThumbTrackGoesToTheThumb", 225, 4, SB_THUMBTRACK, 2, 2},
                      ScrollCase{"ThumbTrackPastTheEndStopsThere", 225, 1, SB_THUMBTRACK, 9, 5},
                      ScrollCase{"LeftEndGoesToTheStart", 225, 3, SB_LEFT, 0, 0},
                      ScrollCase{"RightEndGoesToTheEnd", 225, 1, SB_RIGHT, 0, 5},
                      ScrollCase{"ThumbPositionChangesNothing", 225, 2, SB_THUMBPOSITION, 4, 2},
                      ScrollCase{"EndScrollChangesNothing", 225, 2, SB_ENDSCROLL, 0, 2}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

TEST_F(MixerPageTest, AClickOnTheScrollBarsRightArrowScrollsOneStrip)
{
    // Without a hidden strip the arrow would have nowhere to scroll to.
    ASSERT_EQ(page().HiddenCount(), 1) << "the window's first width hides one strip";
    CRect rc;
    bar().GetClientRect(&rc);
    // A few pixels in from the right edge lies on the right arrow; x = 3 further down lies on the
    // left one. Both are in the bar's own client coordinates.
    click(bar().m_hWnd, QPoint(rc.right - 4, rc.Height() / 2));
    EXPECT_EQ(page().ScrollPosition(), 1);
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch, 1));
    saveGrab("mixer_kestrel_scrolled");
    click(bar().m_hWnd, QPoint(3, rc.Height() / 2));
    EXPECT_EQ(page().ScrollPosition(), 0);
}

TEST_F(MixerPageTest, DraggingTheThumbCarriesTheStripsAlong)
{
    resizePage(225);  // three strips fit, five do not
    const CRect thumb = bar().ThumbRect();
    const QPoint grip(thumb.left + 3, thumb.CenterPoint().y);
    // The thumb is as long as the strips in view, so a third of its width stands for one strip
    // here. Moving it by two such parts must scroll by two.
    const double pixelsPerStrip = static_cast<double>(thumb.Width()) / page().VisibleCount();
    press(bar().m_hWnd, grip);
    moveTo(bar().m_hWnd, grip + QPoint(static_cast<int>(2 * pixelsPerStrip), 0));
    EXPECT_EQ(page().ScrollPosition(), 2);
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch, 2));
    // Far beyond the bar's end, where the position must stop at the last one. Letting go there
    // must not move anything further.
    moveTo(bar().m_hWnd, grip + QPoint(1000, 0));
    EXPECT_EQ(page().ScrollPosition(), 5);
    release(bar().m_hWnd, grip + QPoint(1000, 0));
    EXPECT_EQ(page().ScrollPosition(), 5);
    EXPECT_EQ(bar().GetScrollPos(), 5);
}

TEST_F(MixerPageTest, WideningTheWindowAStepScrollsBackAndLeavesTheBarDrawnButDisabled)
{
    scroll(SB_RIGHT);
    ASSERT_EQ(page().ScrollPosition(), 1);
    CRect window;
    dialog().GetWindowRect(&window);
    // From the first width of 595 this asks for 670, which the window snaps to 663. The tab gains
    // 75 pixels, enough for the last hidden strip, so position 1 no longer exists and the page has
    // to go back to 0.
    dialog().MoveWindow(window.left, window.top, window.Width() + kPitch, window.Height());
    kt::win32ui::pump();
    EXPECT_EQ(page().ScrollPosition(), 0);
    EXPECT_EQ(page().HiddenCount(), 0);
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch));
    EXPECT_TRUE(Shown(bar()));
    EXPECT_FALSE(bar().IsWindowEnabled());
    saveGrab("mixer_kestrel_one_step_wider");
}

TEST_F(MixerPageTest, TheScrollBarGoesWithThePageAndComesBackWithIt)
{
    scroll(SB_RIGHT);
    selectTab(1);
    EXPECT_FALSE(Shown(bar()));
    selectTab(0);
    EXPECT_TRUE(Shown(bar()));
    const SCROLLINFO si = barInfo();
    // The bar is compared with the page and not with a fixed number: what matters is that they
    // agree after the page returns, whichever position it returns to.
    EXPECT_EQ(si.nPos, page().ScrollPosition());
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch, page().ScrollPosition()));
}

TEST_F(MixerPageTest, MetersAndDataReachTheStripsTheKestrelHides)
{
    constexpr int kIn56 = 3;  // created but not shown on a Kestrel
    ASSERT_FALSE(Shown(page().Strip(kIn56)));
    float meters[DEP_METER_COUNT];
    // Every meter starts at a level that draws no bar, so the single value raised below is the
    // only possible source of one.
    std::fill(std::begin(meters), std::end(meters), -144.0f);
    meters[page().Strip(kIn56).MeterIndex()] = 0.0f;
    page().UpdateMeters(meters);
    EXPECT_GT(page().Strip(kIn56).Meter(0).GetState().barHeight, 0);
    // The strip's second meter reads another value and must stay empty, which shows that the level
    // reached the right meter and not the whole strip.
    EXPECT_LE(page().Strip(kIn56).Meter(1).GetState().barHeight, 0);
}

class MixerPageOtherBoard : public MixerPageTest {
protected:
    MixerPageOtherBoard() : MixerPageTest({BoardModel::Tarn}) {}
};

TEST_F(MixerPageOtherBoard, ShowsOnlyTheNoKestrelMessage)
{
    EXPECT_TRUE(ShownStrips(page()).empty());
    EXPECT_TRUE(page().ShowsMessage());
    EXPECT_FALSE(Shown(bar()));
    // The number of slots depends on the board and is kept even while the page shows just its
    // message.
    EXPECT_EQ(page().SlotCount(), 6);
    // The message is drawn: the page is its plain grey everywhere but in the text.
    QImage shot = grab();
    CRect area;
    page().GetWindowRect(&area);
    dialog().ScreenToClient(&area);
    // Counts pixels whose red part is below half. The plain grey of 215 is well above that, so
    // only the dark text is counted.
    int ink = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            ink += GetRValue(pixelAt(shot, x, y)) < 0x80;
    EXPECT_GT(ink, 0);
    saveGrab("mixer_other_board");
}

class MixerPageDeviceSwitch : public MixerPageTest {
protected:
    // Two boards of the same model come first, so that a switch can be tested where the strips do
    // not change. The third is a different model.
    MixerPageDeviceSwitch() : MixerPageTest({BoardModel::Kestrel, BoardModel::Kestrel, BoardModel::Rill}) {}
};

TEST_F(MixerPageDeviceSwitch, StartsAgainUnscrolledAndAnotherModelHidesStripsAndScrollBar)
{
    scroll(SB_RIGHT);
    ASSERT_EQ(page().ScrollPosition(), 1);
    clickControl(IDC_SELECT_DEVICE_2);
    ASSERT_EQ(dialog().CurrentDevice(), 1);
    // Both boards have the same strips, so the return to 0 must come from the switch itself and
    // not from a new layout.
    EXPECT_EQ(page().ScrollPosition(), 0);
    EXPECT_EQ(bar().GetScrollPos(), 0);
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch));

    // Scrolled again, so that the switch to the other model also has a position to give up.
    scroll(SB_RIGHT);
    clickControl(IDC_SELECT_DEVICE_3);
    ASSERT_EQ(dialog().CurrentDevice(), 2);
    EXPECT_EQ(page().ScrollPosition(), 0);
    EXPECT_TRUE(ShownStrips(page()).empty());
    EXPECT_TRUE(page().ShowsMessage());
    EXPECT_FALSE(Shown(bar()));

    clickControl(IDC_SELECT_DEVICE_1);
    // The first board was left at position 1 and comes back unscrolled: the position is not
    // remembered for each board.
    EXPECT_EQ(ShownStrips(page()), SideBySide(kKestrelMixer, kPitch));
    EXPECT_FALSE(page().ShowsMessage());
    EXPECT_TRUE(Shown(bar()));
}

}  // namespace
}  // namespace cpl_test
