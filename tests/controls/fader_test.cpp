/*
 * Drives a vertical fader with keys, wheel and mouse, then checks its value, the scroll messages
 * its host received and the pixels it drew. Levels run from 0 at the top down to -68, with -128
 * reported for off, while positions run from 0 at the top to 100 at the bottom. A taper converts
 * between the two, so most expectations go through PositionOf. Values are set quietly first, which
 * leaves the host's list holding just what the input caused.
 */
#include "control_fixture.h"

#include "zip_slider_ctl.h"

#include <afxmt.h>

#include <cmath>
#include <thread>

namespace {

// The mouse and drawing tests rely on two pixels per position, so another height would change
// their coordinates.
constexpr int kHeight = 226;  // travel 200 pixels for positions 0..100

class Fader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.CreateHost(60, 240));
        ASSERT_TRUE(fader.Create(WS_VISIBLE | WS_CHILD | TBS_LEFT, CRect(0, 0, 30, kHeight), &host, 7));
        fader.SetRange(-68, 0);
        fader.SetDataLock(&lock);
        kt::win32ui::pump();
    }
    CHostWindow host;
    CZipSliderCtl fader;
    CMutex lock;
};

// The numbers fit level = 1 - 68^(position / 100): position 50 gives 1 - 8.246 = -7.246. In the
// other direction the result is rounded up, so -1 lies at 16.43 and becomes 17.
TEST_F(Fader, TheTaperPlacesLevelsAtTheirPositions) {
    EXPECT_EQ(fader.PositionOf(0), 0);
    EXPECT_EQ(fader.PositionOf(-1), 17);
    EXPECT_EQ(fader.PositionOf(-67), 100);
    EXPECT_NEAR(fader.LevelOf(50), -7.246, 0.001);
}

// The levels from and to are converted to positions for the comparison. GoogleTest appends name to
// the test name, so it must be unique and free of spaces and punctuation.
struct KeyCase {
    double from;
    Qt::Key key;
    double to;
    const char* name;
};
class FaderKeys : public Fader, public ::testing::WithParamInterface<KeyCase> {};
TEST_P(FaderKeys, AKeyMovesTheValueByItsRuleAndReportsIt) {
    fader.SetValue(GetParam().from, false);
    key(fader, GetParam().key);
    EXPECT_EQ(fader.GetPos(), fader.PositionOf(GetParam().to));
    ASSERT_FALSE(host.scrolls.empty());
    EXPECT_EQ(host.scrolls.back().message, static_cast<UINT>(WM_VSCROLL));
    EXPECT_EQ(host.scrolls.back().code, static_cast<UINT>(SB_THUMBPOSITION));
    EXPECT_EQ(host.scrolls.back().pos, static_cast<UINT>(fader.PositionOf(GetParam().to)));
    EXPECT_EQ(host.scrolls.back().from, fader.m_hWnd);
}
// The step is 1.5 above -20 and 3 below it, so -10 goes to -8.5 and -25 to -22. From -0.5 a full
// step would reach 1 and is cut to 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, FaderKeys,
    ::testing::Values(KeyCase{-70, Qt::Key_Up, -48, "UpBelowMinus60JumpsToMinus48"}, KeyCase{-25, Qt::Key_Up, -22, "UpAtMinus25Adds3"},
                      KeyCase{-10, Qt::Key_Right, -8.5, "RightAboveMinus20Adds1_5"}, KeyCase{-0.5, Qt::Key_Up, 0, "UpStopsAtTheMaximum"},
                      KeyCase{-10, Qt::Key_Down, -11.5, "DownAboveMinus20Takes1_5"}, KeyCase{-30, Qt::Key_Left, -33, "LeftBelowTakes3"},
                      KeyCase{-30, Qt::Key_Home, 0, "HomeGoesToTheMaximum"}, KeyCase{-30, Qt::Key_End, -128, "EndGoesToTheMinimum"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fader, OtherKeysAndQuietSetValuesSendNothing) {
    fader.SetValue(-30, false);
    key(fader, Qt::Key_A);
    key(fader, Qt::Key_PageUp);
    EXPECT_TRUE(host.scrolls.empty());
    EXPECT_EQ(fader.GetValue(), -30);
}

// One notch moves by one key step, here 3. The value is set again in between because the first
// notch moved it.
TEST_F(Fader, TheWheelActsLikeUpAndDown) {
    fader.SetValue(-25, false);
    wheel(fader, 120);
    EXPECT_EQ(fader.GetPos(), fader.PositionOf(-22));
    fader.SetValue(-25, false);
    wheel(fader, -120);
    EXPECT_EQ(fader.GetPos(), fader.PositionOf(-28));
}

// The travel starts at y = 13, so a click at 5 lies above it and is limited to position 0.
TEST_F(Fader, AClickFivePixelsBelowTheTopSetsTheMaximum) {
    fader.SetValue(-30, false);
    click(fader, QPoint(10, 5));
    EXPECT_EQ(fader.GetValue(), 0);
}

// The travel ends at y = 213, which is kHeight - 13 and position 100, or -67. The second release
// comes without a move before it, so the release point itself must set the value.
TEST_F(Fader, DraggedPastTheBottomItReportsOffAndToTheBottomTheStoredValue) {
    press(fader, QPoint(10, 100));
    move(fader, QPoint(10, kHeight + 30));  // beyond the travel: below -68
    release(fader, QPoint(10, kHeight + 30));
    EXPECT_EQ(fader.GetValue(), -128);
    press(fader, QPoint(10, 100));
    release(fader, QPoint(10, kHeight - 13));  // the bottom of the travel: -67
    EXPECT_NEAR(fader.GetValue(), -67, 1e-9);
}

TEST_F(Fader, TheDataLockIsHeldFromButtonDownToButtonUp) {
    // Tries the lock from another thread because a mutex can be taken again by the thread that
    // owns it. Lock(0) does not wait, and a lock obtained is given back at once.
    auto lockedElsewhere = [&] {
        bool got = false;
        std::thread other([&] {
            got = lock.Lock(0);
            if (got) lock.Unlock();
        });
        other.join();
        return !got;
    };
    press(fader, QPoint(10, 60));
    EXPECT_TRUE(lockedElsewhere());
    move(fader, QPoint(10, 80));
    EXPECT_TRUE(lockedElsewhere());
    release(fader, QPoint(10, 80));
    EXPECT_FALSE(lockedElsewhere());
    EXPECT_FALSE(fader.IsDragging());
}

TEST_F(Fader, TheCapAndMarksAreDrawnWhereTheTaperPutsThem) {
    fader.SetValue(-10, false);
    QImage g = kt::win32ui::grab(fader.m_hWnd);
    const int capTop = fader.CapTop(fader.PositionOf(-10));
    EXPECT_EQ(capTop, 5 + 57 * 200 / 100);  // pos(-10) = 57
    EXPECT_EQ(pixel(g, 5, capTop), 0x1E1E1Eu);          // outline
    EXPECT_EQ(pixel(g, 5, capTop + 1), 0x787878u);      // inner side
    EXPECT_EQ(pixel(g, 5, capTop + 4), 0xC2C2C2u);      // fill
    EXPECT_EQ(pixel(g, 5, capTop + 8), 0xFFFFFFu);      // the line across the middle
    EXPECT_EQ(pixel(g, 5, capTop + kHeight / 2 > 0 ? capTop - 3 : 0), 0xF0F0F0u);
    for (double mark : {0.0, -20.0, -50.0}) EXPECT_EQ(pixel(g, 11, fader.MarkY(mark)), 0x969696u) << mark;
    // The mark for -68 shares the lowest position with -67: 100 positions of two pixels below the
    // start at 13.
    EXPECT_EQ(fader.MarkY(-68), 13 + 200);
    EXPECT_EQ(pixel(g, 12, fader.MarkY(-20)), 0xF0F0F0u);  // marks are 12 pixels long
}

// The first grab makes sure a picture exists before the count is read. A repaint alone must reuse
// it, and a new value must cost exactly one rendering.
TEST_F(Fader, ThePictureIsRenderedOnlyWhenSomethingChanged) {
    kt::win32ui::grab(fader.m_hWnd);
    const int renders = fader.RenderCount();
    fader.Invalidate();
    kt::win32ui::grab(fader.m_hWnd);
    EXPECT_EQ(fader.RenderCount(), renders);
    fader.SetValue(-20, false);
    kt::win32ui::grab(fader.m_hWnd);
    EXPECT_EQ(fader.RenderCount(), renders + 1);
}

}  // namespace
