/*
 * Checks a small knob that keeps a position from 0 to 1000 and shows its value as text. Each test
 * calls make() first, because the value range decides how the knob behaves: -127 to 127 gives a
 * pan knob centred on position 500, -128 to 0 a level knob. Positions are checked after keys,
 * wheel and drags. The text is checked by drawing the expected string separately and comparing its
 * pixels with a grab of the control.
 */
#include "control_fixture.h"

#include "live_fader_ctrl.h"

#include <gdiplus.h>

namespace {

class Knob : public ::testing::Test {
protected:
    // The empty rectangle leaves the size to the control. A failed ASSERT here leaves just this
    // helper, not the test that called it.
    void make(double lo, double hi) {
        ASSERT_TRUE(host.CreateHost(60, 60));
        ASSERT_TRUE(knob.Create(WS_VISIBLE | WS_CHILD, CRect(0, 0, 0, 0), &host, 9));
        knob.SetRange(lo, hi);
        kt::win32ui::pump();
    }
    // The readout as the knob must draw it, rendered on its own for comparison with the grab.
    static QImage reference(const char16_t* text, COLORREF back, Gdiplus::ARGB inkColour) {
        HDC dc = CreateCompatibleDC(nullptr);
        // The bitmap has the size of the control, so both pictures share the same coordinates.
        HBITMAP colour = CreateBitmap(30, 46, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, colour);
        {
            // The inner scope destroys the Graphics object before the pixels are read and the
            // device context is deleted, so that its drawing is finished by then.
            Gdiplus::Graphics g(dc);
            g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            // back is a COLORREF and has to be split into channels, whereas inkColour already has
            // the ARGB order GDI+ expects.
            Gdiplus::SolidBrush fill(Gdiplus::Color(0xFF, GetRValue(back), GetGValue(back), GetBValue(back)));
            g.FillRectangle(&fill, 0, 0, 30, 46);
            Gdiplus::Font font(u"Tahoma", CLiveFaderCtrl::kFontPixels, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
            Gdiplus::SolidBrush ink{Gdiplus::Color(inkColour)};
            Gdiplus::StringFormat f;
            f.SetAlignment(Gdiplus::StringAlignmentCenter);
            f.SetLineAlignment(Gdiplus::StringAlignmentCenter);
            const RECT& r = CLiveFaderCtrl::kReadoutRect;
            g.DrawString(text, -1, &font, Gdiplus::RectF(r.left, r.top, r.right - r.left, r.bottom - r.top), &f, &ink);
        }
        QImage image(30, 46, QImage::Format_RGB32);
        for (int y = 0; y < 46; ++y)
            for (int x = 0; x < 30; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(dc, old);
        DeleteObject(colour);
        DeleteDC(dc);
        return image;
    }
    // Whether the readout band of the knob's grab shows exactly `text`.
    bool shows(const char16_t* text, COLORREF back = 0xF0F0F0, Gdiplus::ARGB ink = 0xFF606060) {
        // The match must be exact, so font, alignment, smoothing and colours in reference() have
        // to follow the control's own drawing. Rows 40 to 45 are compared, 180 pixels in all.
        QImage g = kt::win32ui::grab(knob.m_hWnd), r = reference(text, back, ink);
        const int top = 40;  // below the knob body's lowest pixel
        for (int y = top; y < 46; ++y)
            for (int x = 0; x < 30; ++x)
                if (g.pixel(x, y) != r.pixel(x, y)) return false;
        return true;
    }
    CHostWindow host;
    CLiveFaderCtrl knob;
};

TEST_F(Knob, IsThirtyByFortySixWithItsTrackbarRange) {
    make(-127, 127);
    CRect rc;
    knob.GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 30);
    EXPECT_EQ(rc.Height(), 46);
    EXPECT_EQ(knob.GetRangeMax(), 1000);
    EXPECT_EQ(knob.GetLineSize(), 3);
    EXPECT_EQ(knob.GetPageSize(), 30);
}

TEST_F(Knob, APanKnobJustRightOfTheCentreStopsOnItAndThenStepsByThree) {
    make(-127, 127);
    knob.SetPosition(502, false);
    key(knob, Qt::Key_Left);  // -2 would cross the centre
    EXPECT_EQ(knob.GetPos(), 500);
    key(knob, Qt::Key_Left);  // -3 from the centre
    EXPECT_EQ(knob.GetPos(), 499);
    // Two keys give two reports, so the quiet SetPosition sent none. The first report carries the
    // position after the stop at the centre, 500.
    ASSERT_EQ(host.scrolls.size(), 2u);
    EXPECT_EQ(host.scrolls[0].code, static_cast<UINT>(SB_THUMBPOSITION));
    EXPECT_EQ(host.scrolls[0].pos, 500u);
}

TEST_F(Knob, KeysAndTheWheelFollowTheStepRules) {
    make(-128, 0);
    knob.SetPosition(100, false);
    struct Row {
        Qt::Key key;
        int wheel;
        int expected;
    };
    // The rows build on each other: 100 goes to 101, 100, 102 and 100 before the jumps to 500,
    // 1000 and 0. Changing their order changes the expected values. A non-zero wheel takes
    // precedence over the key.
    const Row rows[] = {{Qt::Key_Up, 0, 101}, {Qt::Key_Down, 0, 100}, {Qt::Key_unknown, 120, 102}, {Qt::Key_unknown, -120, 100},
                        {Qt::Key_Space, 0, 500}, {Qt::Key_End, 0, 1000}, {Qt::Key_Home, 0, 0}};
    for (const Row& r : rows) {
        if (r.wheel) wheel(knob, r.wheel);
        else key(knob, r.key);
        EXPECT_EQ(knob.GetPos(), r.expected);
    }
}

TEST_F(Knob, ALevelKnobAtTheBottomShowsMinusInfinityAndReportsOff) {
    make(-128, 0);
    knob.SetValue(-128, false);
    EXPECT_EQ(knob.GetPos(), 0);
    EXPECT_EQ(knob.GetValue(), -128);
    EXPECT_TRUE(shows(u"-oo"));
    // The near miss proves that the few compared rows are enough to tell similar texts apart.
    EXPECT_FALSE(shows(u"-o"));
}

TEST_F(Knob, APanKnobReadsLeftTwentyAndCentre) {
    make(-127, 127);
    knob.SetValue(-20, false);
    EXPECT_TRUE(shows(u"L20"));
    EXPECT_FALSE(shows(u"L21"));
    knob.SetValue(0, false);
    EXPECT_EQ(knob.GetPos(), 500);
    EXPECT_TRUE(shows(u"<C>"));
    EXPECT_TRUE(host.scrolls.empty());  // quiet sets never report
}

TEST_F(Knob, OnADarkBackgroundItsReadoutIsDrawnLightEnoughToRead) {
    make(-127, 127);
    knob.SetBackColour(0x2E3636);
    knob.SetValue(-20, false);
    EXPECT_TRUE(shows(u"L20", 0x2E3636, 0xFFE6E6E6));
    // The same text in a darker ink must not match, which ties the first check to the colour and
    // not just to the letters.
    EXPECT_FALSE(shows(u"L20", 0x2E3636, 0xFF383838));
}

// The first move is 3 right and 4 up, a distance of 5 that counts double. Later steps are measured
// from the previous point, not from the press: the way back takes 10 off, and the release 3 pixels
// higher adds 3.
TEST_F(Knob, DraggingRightOrUpTurnsItUp) {
    make(-128, 0);
    knob.SetPosition(100, false);
    press(knob, QPoint(15, 25));
    move(knob, QPoint(18, 21));  // distance 5, right and up: +10
    EXPECT_EQ(knob.GetPos(), 110);
    move(knob, QPoint(15, 25));  // back: -10
    EXPECT_EQ(knob.GetPos(), 100);
    release(knob, QPoint(15, 22));  // once more by the vertical distance, up is positive
    EXPECT_EQ(knob.GetPos(), 103);
}

}  // namespace
