/*
 * Turns mouse, key and wheel input into a level in dB and draws the scale and the cap. Mouse
 * points go through ApplyPoint, and the wheel goes through OnKeyDown; both paths end in SetValue,
 * which stores the exact level, moves the trackbar and reports to the parent. Render places the
 * cap from the trackbar position alone, while GetValue chooses between the stored level and the
 * one computed from the position.
 */
#include "zip_slider_ctl.h"

#include "colours.h"
#include "drawing.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kOffDb = -128;
constexpr double kJumpBelowDb = -60;
constexpr double kJumpToDb = -48;
constexpr double kFineAboveDb = -20;
constexpr double kFineStepDb = 1.5;
constexpr double kCoarseStepDb = 3;
constexpr int kLabelLeft = 14, kLabelRight = 26, kLabelAbove = 5, kLabelBelow = 7;
constexpr int kFontPixels = 11;
constexpr COLORREF kMarkOnLight = 0x969696, kMarkOnDark = 0xE6E6E6;
constexpr COLORREF kCapFill = 0xC2C2C2, kCapLine = 0xFFFFFF, kCapLineDisabled = 0xC8C8C8;
constexpr COLORREF kCapOutline = 0x1E1E1E, kCapInner = 0x787878, kCapEdgeDisabled = 0xB4B4B4;
}  // namespace

BEGIN_MESSAGE_MAP(CZipSliderCtl, CPanelSlider)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEWHEEL()
    ON_WM_KEYDOWN()
END_MESSAGE_MAP()

BOOL CZipSliderCtl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CSliderCtrl::Create(style | TBS_VERT, rect, parent, id);
}

// With a range of -68 and P = 100, -10 dB gives log(11) / log(68) * 100 = 56.8, so position 57;
// LevelOf(57) gives back about -10.08. The range must be larger than 1 in magnitude, or the
// divisor is not positive.
int CZipSliderCtl::PositionOf(double db) const {
    const int p = GetRangeMax();
    const double exact = std::log(std::fabs(db) + 1) * p / std::log(std::fabs(m_rangeDb));
    // A hair below the next integer still rounds down: pos(-67) is P, not P + 1.
    return std::clamp(static_cast<int>(std::ceil(exact - 1e-9)), 0, p);
}

double CZipSliderCtl::LevelOf(int position) const {
    const int p = std::max(1, GetRangeMax());
    return -(std::pow(std::fabs(m_rangeDb), static_cast<double>(position) / p) - 1);
}

int CZipSliderCtl::Travel() const {
    CRect rc;
    GetClientRect(&rc);
    return std::max(1, rc.Height() - 2 * kTravelInset);
}

int CZipSliderCtl::MarkY(double db) const {
    return kTravelInset + PositionOf(db) * Travel() / std::max(1, GetRangeMax());
}

int CZipSliderCtl::CapTop(int position) const { return kCapTop + position * Travel() / std::max(1, GetRangeMax()); }

void CZipSliderCtl::SetRange(double rangeDb, double) {
    m_rangeDb = rangeDb;
    MarkDirty();
}

// Each of the two limit setters also resets the other end, so the last one called decides both:
// after SetMinimum(-60) the limits are -60 and 0.
void CZipSliderCtl::SetMaximum(double x) {
    m_maxDb = x;
    m_minDb = kOffDb;
}

void CZipSliderCtl::SetMinimum(double x) {
    m_minDb = x;
    m_maxDb = 0;
}

void CZipSliderCtl::SetValue(double x, bool notify) {
    const int p = PositionOf(x);
    // The level is compared as well as the position, since several levels share the bottom
    // position: going from -66 to -69 with P = 100 leaves the cap at P but must still be reported.
    const bool changed = p != GetPos() || x != m_valueDb;
    // The parent reads the new value while it handles the report, so it is stored first.
    m_valueDb = x;
    m_userSet = notify;
    if (changed) {
        SetPos(p);
        MarkDirty();
        if (notify) ReportPosition(p);
    }
}

double CZipSliderCtl::GetValue(bool* rightHalf) const {
    if (rightHalf) *rightHalf = m_rightHalf;
    if (!m_userSet) return m_valueDb;
    const int p = GetPos();
    double v;
    // The bottom position stands for everything from about -67 down. A stored level within the
    // range is returned as it is; a lower one, such as -69, reads as off, -128.
    if (p >= GetRangeMax()) v = m_valueDb >= m_rangeDb ? m_valueDb : kOffDb;
    else if (p <= 0) v = 0;
    else v = LevelOf(p);
    return std::max(std::min(v, 0.0), m_minDb);
}

void CZipSliderCtl::SetPosition(int p) {
    SetPos(p);
    MarkDirty();
}

void CZipSliderCtl::ShowCap(bool show) {
    if (show == m_showCap) return;
    m_showCap = show;
    MarkDirty();
}

void CZipSliderCtl::ApplyPoint(CPoint point) {
    const int y = point.y - kTravelInset;
    if (y < 0) {
        SetValue(m_maxDb, true);
        return;
    }
    // Kept as a fraction, so the level is not rounded to a trackbar step. In a client height of
    // 226 the travel is 200; a point at 113 is halfway, which gives -(68^0.5 - 1), about -7.2 dB.
    // Points below the travel give levels under -67, held at m_minDb.
    const double p = static_cast<double>(y) * GetRangeMax() / Travel();
    const double db = -(std::pow(std::fabs(m_rangeDb), p / std::max(1, GetRangeMax())) - 1);
    SetValue(std::clamp(db, m_minDb, m_maxDb), true);
}

void CZipSliderCtl::OnLButtonDown(UINT, CPoint point) {
    if (m_dragging) return;
    BeginDrag();
    CRect rc;
    GetClientRect(&rc);
    m_rightHalf = point.x > rc.Width() / 2;
    ApplyPoint(point);
}

void CZipSliderCtl::OnMouseMove(UINT, CPoint point) {
    if (m_dragging) ApplyPoint(point);
}

void CZipSliderCtl::OnLButtonUp(UINT, CPoint point) {
    if (!m_dragging) return;
    // ReleaseCapture sends WM_CAPTURECHANGED before it returns, so the flag is down meanwhile and
    // a handler that tests it sees no drag. It is raised again for EndDrag, which runs after the
    // last value has been set.
    m_dragging = false;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    ApplyPoint(point);
    m_dragging = true;
    EndDrag();
}

void CZipSliderCtl::OnKeyDown(UINT key, UINT, UINT) {
    double v = GetValue();
    switch (key) {
    case VK_UP:
    case VK_RIGHT:
        // Up from -70 jumps to -48, so the flat bottom of the taper is crossed in one press. From
        // -20 the step is still 3, to -17; from there it is 1.5, to -15.5.
        v = v < kJumpBelowDb ? kJumpToDb : v > kFineAboveDb ? v + kFineStepDb : v + kCoarseStepDb;
        v = std::min(v, m_maxDb);
        break;
    case VK_DOWN:
    case VK_LEFT:
        v = v > kFineAboveDb ? v - kFineStepDb : v - kCoarseStepDb;
        v = std::max(v, m_minDb);
        break;
    case VK_HOME: v = m_maxDb; break;
    case VK_END: v = m_minDb; break;
    default: return;  // other keys do nothing, not even the trackbar's own handling
    }
    SetValue(v, true);
}

BOOL CZipSliderCtl::OnMouseWheel(UINT, short delta, CPoint) {
    // One step per message, whatever the size of the delta.
    if (delta != 0) OnKeyDown(delta > 0 ? VK_UP : VK_DOWN, 1, 0);
    return TRUE;
}

void CZipSliderCtl::Render(CDC& dc, const CRect& client) {
    dc.FillSolidRect(&client, m_backColour);
    const bool enabled = IsWindowEnabled();
    const COLORREF ink = !enabled ? panel::kDisabledText : GetRValue(m_backColour) > 199 ? kMarkOnLight : kMarkOnDark;
    CFont font;
    panel::CreateTahoma(font, kFontPixels, FW_NORMAL);
    CFont* oldFont = dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(ink);
    for (double mark : kMarks) {
        const int y = MarkY(mark);
        dc.FillSolidRect(0, y, kMarkLength, 1, ink);
        if (GetStyle() & TBS_LEFT) {
            CString label;
            // The mark at the end of the range is labelled as infinity, since the bottom of the
            // travel means off.
            if (mark <= m_rangeDb) label = "oo";
            else label.Format("%.0f", std::fabs(mark));
            CRect box(kLabelLeft, y - kLabelAbove, kLabelRight, y + kLabelBelow);
            dc.DrawText(label, &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
    }
    dc.SelectObject(oldFont);
    if (!m_showCap) return;
    const int top = CapTop(GetPos());
    CRect cap(0, top, kCapWidth, top + kCapHeight);
    dc.FillSolidRect(&cap, kCapFill);
    CBrush outline(enabled ? kCapOutline : kCapEdgeDisabled), inner(enabled ? kCapInner : kCapEdgeDisabled);
    dc.FrameRect(&cap, &outline);
    CRect innerRect = cap;
    innerRect.DeflateRect(1, 1);
    dc.FrameRect(&innerRect, &inner);
    // The line covers rows 8 and 9 of the cap. At position 0 the cap's top is 5, so the line lies
    // on rows 13 and 14 and meets the 0 dB mark at 13.
    dc.FillSolidRect(2, top + kCapHeight / 2 - 1, kCapWidth - 4, 2, enabled ? kCapLine : kCapLineDisabled);
}
