/*
 * Turns mouse, wheel and key input into positions of a trackbar and draws the result as a knob.
 * Input goes through Step or straight to SetPosition, which stores the position, marks the picture
 * dirty and, on request, reports to the parent. The position is the state that counts: GetValue,
 * GetReadout and Render derive what they give from it and the two range limits. The base class
 * keeps the off-screen picture and the data lock, and calls Render when the picture is dirty.
 */
#include "live_fader_ctrl.h"

#include "colours.h"

#include <gdiplus.h>

#include <algorithm>
#include <cmath>

using namespace Gdiplus;

namespace {
// GetValue returns this at position 0 of a range that ends at 0, in place of the range's minimum.
constexpr double kOffValue = -128;
constexpr ARGB kBody = 0xFFAEAEAE, kBodyDisabled = 0xFFBEBEBE;
constexpr ARGB kBlueArc = 0xFF6AA5FF, kArcDisabled = 0xFFAAAAAA, kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
// On a dark background the label and readout are drawn light, as the fader's scale labels are:
// dark grey text there (0x383838 on the dark scheme's 0x2E3636) could not be read.
constexpr ARGB kTextOnLight = 0xFF606060, kTextOnDark = 0xFFE6E6E6;
constexpr REAL kArcWidth = 1.7f;
constexpr int kLightBackgroundRed = 200;
// Inside the knob's 30-pixel square: the arc ring and the body within it.
constexpr REAL kArcInset = 2.5f;
constexpr REAL kBodyInset = 5.0f;

// Knob angle (0 at the bottom, clockwise) to a GDI+ angle (0 along +x, clockwise).
REAL gdiAngle(double knob) { return static_cast<REAL>(90.0 + knob); }
}  // namespace

BEGIN_MESSAGE_MAP(CLiveFaderCtrl, CPanelSlider)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

BOOL CLiveFaderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    RECT r{rect.left, rect.top, rect.left + kWidth, rect.top + kHeight};
    if (!CSliderCtrl::Create(style, r, parent, id)) return FALSE;
    // Qualified because this class's own SetRange hides it: that one sets the value limits and
    // leaves the trackbar's positions alone.
    CSliderCtrl::SetRange(0, kPositions);
    SetLineSize(3);
    SetPageSize(30);
    return TRUE;
}

int CLiveFaderCtrl::PositionOf(double x) const {
    const double span = m_maxValue - m_minValue;
    // An empty or reversed range has no scale to divide by, so it maps to position 0.
    if (span <= 0) return 0;
    const double exact = kPositions * (x - m_minValue) / span;
    // Rounds away from the centre, so that whole pan values survive the trip through a position.
    // With -128..128, 1 gives 503.9 and becomes 504, which reads back as 1.024; -1 gives 496.09
    // and becomes 496, which reads back as -1.024. The 1e-9 keeps a floating-point excess over a
    // whole number from adding a position.
    const double p = x <= 0.5 ? std::trunc(exact) : std::ceil(exact - 1e-9);
    return static_cast<int>(std::clamp(p, 0.0, static_cast<double>(kPositions)));
}

double CLiveFaderCtrl::ValueAt(int position) const {
    return m_minValue + static_cast<double>(position) / kPositions * (m_maxValue - m_minValue);
}

double CLiveFaderCtrl::GetValue() const {
    const int p = GetPos();
    if (p == 0 && m_maxValue == 0) return kOffValue;
    return ValueAt(p);
}

void CLiveFaderCtrl::SetRange(double minValue, double maxValue) {
    // The position stays where it is, so the same position now stands for another value; set the
    // range before the value.
    m_minValue = minValue;
    m_maxValue = maxValue;
    MarkDirty();
}

void CLiveFaderCtrl::SetValue(double x, bool notify) {
    const int p = PositionOf(x);
    // Two values can fall on one position, so a new value forces a re-render even then, but the
    // parent is told only if the position moves.
    if (p != GetPos() || x != m_lastValue) {
        MarkDirty();
        SetPosition(p, notify);
    }
    m_lastValue = x;
}

bool CLiveFaderCtrl::SetPosition(int p, bool notify) {
    p = std::clamp(p, 0, kPositions);
    const bool changed = p != GetPos();
    if (changed) {
        // Stored before the report: the parent's handler runs inside ReportPosition and must find
        // the new position if it asks for the value.
        SetPos(p);
        MarkDirty();
        if (notify) ReportPosition(p);
    }
    Invalidate(FALSE);
    return changed;
}

void CLiveFaderCtrl::Step(int d) {
    const int position = GetPos();
    int c = position + d;
    if (IsBipolar()) {
        // The target is clamped first because c may lie outside the trackbar. From 501 a step of
        // -2 would reach 499, so the sign changes and the knob lands on 500.
        const double from = ValueAt(position), to = ValueAt(std::clamp(c, 0, kPositions));
        // Leaving the centre takes a third of the step, in integer division: 3 moves one position,
        // while 1 or 2 give 0 and the knob stays.
        if ((from < 0 && to >= 0) || (from > 0 && to <= 0)) c = PositionOf(0);
        else if (position == PositionOf(0)) c = position + d / 3;
    }
    SetPosition(c, true);
}

void CLiveFaderCtrl::SetLabel(UINT stringId) {
    CString s;
    // If the string can't be loaded, the old label stays.
    if (s.LoadString(stringId)) SetLabel(s);
}

void CLiveFaderCtrl::SetLabel(LPCSTR text) {
    m_label = CString(text ? text : "").Left(kMaxLabel);
    MarkDirty();
}

CString CLiveFaderCtrl::GetReadout() const {
    CString s;
    const int p = GetPos();
    if (!IsBipolar()) {
        // Position 0 reads as minus infinity whatever the minimum is.
        if (p == 0) s = "-oo";
        else s.Format("%.0f", ValueAt(p));
        return s;
    }
    // Rounding makes the centre text cover more than the centre position: with -128..128, position
    // 501 is 0.256 and still shows <C>, while 502 is 0.512 and shows R1.
    const long v = std::lround(ValueAt(p));
    if (v < 0) s.Format("L%ld", -v);
    else if (v > 0) s.Format("R%ld", v);
    else s = "<C>";
    return s;
}

void CLiveFaderCtrl::OnKeyDown(UINT key, UINT, UINT) {
    // 3 at the centre, because Step divides by three there and 2 would not move the knob.
    const int step = !IsBipolar() ? 1 : AtCentre() ? 3 : 2;
    switch (key) {
    case VK_SPACE: SetPosition(kPositions / 2, true); break;
    case VK_END: SetPosition(kPositions, true); break;
    case VK_HOME: SetPosition(0, true); break;
    case VK_LEFT:
    case VK_DOWN: Step(-step); break;
    case VK_RIGHT:
    case VK_UP: Step(step); break;
    default: break;
    }
}

BOOL CLiveFaderCtrl::OnMouseWheel(UINT, short delta, CPoint) {
    const int step = AtCentre() ? 3 : 2;
    if (delta > 0) Step(step);
    else if (delta < 0) Step(-step);
    return TRUE;
}

void CLiveFaderCtrl::OnLButtonDown(UINT, CPoint point) {
    if (m_dragging) return;
    // The base handler is not called, so the trackbar's own thumb tracking doesn't start.
    BeginDrag();
    m_dragFrom = point;
}

void CLiveFaderCtrl::OnMouseMove(UINT, CPoint point) {
    if (!m_dragging) return;
    const int dx = point.x - m_dragFrom.x, dy = point.y - m_dragFrom.y;
    // The distance sets the size of the step and the direction its sign; y grows downwards, so
    // right and up are positive. A move of 3 right and 4 up is 5 pixels and gives Step(10).
    const int d = static_cast<int>(std::lround(std::hypot(dx, dy)));
    if (d != 0) Step(dx - dy >= 0 ? 2 * d : -2 * d);
    m_dragFrom = point;
}

void CLiveFaderCtrl::OnLButtonUp(UINT, CPoint point) {
    if (!m_dragging) return;
    const int up = m_dragFrom.y - point.y;
    // Takes in vertical movement since the last move message, at one position per pixel. It
    // precedes EndDrag so that the report goes out while the data lock is still held.
    if (up != 0) Step(up);
    EndDrag();
}

void CLiveFaderCtrl::Render(CDC& dc, const CRect& client) {
    dc.FillSolidRect(&client, m_backColour);
    Graphics g(dc.m_hDC);
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    const bool enabled = IsWindowEnabled();
    const bool dark = !panel::RedAtLeast(m_backColour, kLightBackgroundRed);
    const ARGB text = !enabled ? kBodyDisabled : dark ? kTextOnDark : kTextOnLight;
    const REAL top = kLabelBand;
    // Body and outline.
    SolidBrush body(Color(enabled ? kBody : kBodyDisabled));
    g.FillEllipse(&body, kBodyInset, top + kBodyInset, kWidth - 2 * kBodyInset, kWidth - 2 * kBodyInset);
    Pen outline(Color(dark ? kWhite : kBlack), 1.0f);
    g.DrawEllipse(&outline, kBodyInset, top + kBodyInset, kWidth - 2 * kBodyInset, kWidth - 2 * kBodyInset);
    // Arcs: black over the part not covered by the blue one.
    const double angle = kStartAngle + GetPos() / static_cast<double>(kPositions) * (kEndAngle - kStartAngle);
    const REAL ax = kArcInset, ay = top + kArcInset, aw = kWidth - 2 * kArcInset;
    Pen blue(Color(enabled ? kBlueArc : kArcDisabled), kArcWidth);
    Pen black(Color(enabled ? kBlack : kArcDisabled), kArcWidth);
    if (IsBipolar()) {
        g.DrawArc(&black, ax, ay, aw, aw, gdiAngle(kStartAngle), static_cast<REAL>(kEndAngle - kStartAngle));
        const double centre = 180;
        // The sweep is negative left of the top, which draws the arc anticlockwise: position 250
        // is 112.5 degrees, a sweep of -67.5. It comes after the full black ring so that it covers
        // it.
        g.DrawArc(&blue, ax, ay, aw, aw, gdiAngle(centre), static_cast<REAL>(angle - centre));
    } else {
        g.DrawArc(&blue, ax, ay, aw, aw, gdiAngle(kStartAngle), static_cast<REAL>(angle - kStartAngle));
        g.DrawArc(&black, ax, ay, aw, aw, gdiAngle(angle), static_cast<REAL>(kEndAngle - angle));
    }
    const double rad = gdiAngle(angle) * 3.14159265358979 / 180.0;
    const REAL cx = kWidth / 2.0f, cy = top + kWidth / 2.0f, r = kWidth / 2.0f - kBodyInset;
    Pen pointer(Color(enabled ? kBlack : kArcDisabled), 1.5f);
    g.DrawLine(&pointer, cx, cy, cx + r * static_cast<REAL>(std::cos(rad)), cy + r * static_cast<REAL>(std::sin(rad)));
    // Label above, readout below.
    Font font(u"Tahoma", kFontPixels, FontStyleRegular, UnitPixel);
    SolidBrush ink{Color(text)};
    StringFormat centred;
    centred.SetAlignment(StringAlignmentCenter);
    centred.SetLineAlignment(StringAlignmentCenter);
    std::u16string label(m_label.GetString(), m_label.GetString() + m_label.GetLength());
    // The layout box extends 10 pixels past each side, giving the centred label more room than the
    // knob's width.
    g.DrawString(label.c_str(), static_cast<INT>(label.size()), &font, RectF(-10, -1, kWidth + 20, top + 2), &centred, &ink);
    const CString readout = GetReadout();
    std::u16string value(readout.GetString(), readout.GetString() + readout.GetLength());
    const RECT& rr = kReadoutRect;
    g.DrawString(value.c_str(), static_cast<INT>(value.size()), &font,
                 RectF(static_cast<REAL>(rr.left), static_cast<REAL>(rr.top), static_cast<REAL>(rr.right - rr.left),
                       static_cast<REAL>(rr.bottom - rr.top)),
                 &centred, &ink);
}
