/*
 * Draws a horizontal scroll bar and turns mouse input into WM_HSCROLL messages. It never moves its
 * own position: the parent must set it in answer to a report, and the thumb is drawn from what the
 * bar then holds. A press on an arrow or the track sends one report; a press on the thumb starts a
 * drag that OnMouseMove follows until the button is released or the capture is lost.
 */
#include "scroll_bar_ctrl.h"

#include "colours.h"
#include "drawing.h"
#include "mem_dc.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr COLORREF kArrow = 0x787878;
}

BEGIN_MESSAGE_MAP(CScrollBarCtrl, CScrollBar)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

BOOL CScrollBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CScrollBar::Create(style | SBS_HORZ, rect, parent, id);
}

double CScrollBarCtrl::PixelsPerUnit() const {
    SCROLLINFO si{sizeof si, SIF_ALL};
    ::GetScrollInfo(m_hWnd, SB_CTL, &si);
    CRect rc;
    GetClientRect(&rc);
    // The two arrow buttons are squares as wide as the bar is high. A bar of 200 by 16 leaves 168
    // pixels, which is 1.68 per unit for a range of 0..99; the lower limits of 1 prevent a
    // division by zero.
    const int track = std::max(1, rc.Width() - 2 * rc.Height());
    return static_cast<double>(track) / std::max(1, si.nMax - si.nMin + 1);
}

CRect CScrollBarCtrl::ThumbRect() const {
    SCROLLINFO si{sizeof si, SIF_ALL};
    ::GetScrollInfo(m_hWnd, SB_CTL, &si);
    CRect rc;
    GetClientRect(&rc);
    const double ppu = PixelsPerUnit();
    // At least 8 pixels, so that a small page still leaves a thumb to grab. At 1.68 pixels per
    // unit a page of 25 is 42 long, and position 30 puts its left edge at 16 + 50 = 66.
    const int length = std::max(8, static_cast<int>(std::lround(std::max<UINT>(si.nPage, 1) * ppu)));
    const int left = rc.Height() + static_cast<int>(std::lround((si.nPos - si.nMin) * ppu));
    // The minimum length could push the thumb over the right arrow, so its right edge stops there.
    return CRect(left, 2, std::min<int>(left + length, rc.right - rc.Height()), rc.bottom - 2);
}

void CScrollBarCtrl::OnPaint() {
    CPaintDC paint(this);
    CRect rc;
    GetClientRect(&rc);
    CMemDC dc(&paint, &rc);
    dc.FillSolidRect(&rc, panel::kButtonGrey);
    panel::RoundedBox(dc, rc, panel::kMidGrey);
    // A disabled bar (nothing to scroll) keeps its body, greys its arrows and has no thumb.
    const bool enabled = IsWindowEnabled();
    CBrush track(panel::kButtonGrey), thumbFill(panel::kMidGrey), arrowInk(enabled ? kArrow : panel::kDisabledText);
    CPen none(PS_NULL, 1, 0), edge(PS_SOLID, 1, kArrow);
    // The original brush and pen are kept from the first selection and put back at the end, before
    // the local ones are destroyed.
    CBrush* oldBrush = dc.SelectObject(&arrowInk);
    CPen* oldPen = dc.SelectObject(&none);
    CRect inner(rc.Height(), 3, rc.right - rc.Height(), rc.bottom - 3);
    dc.FillRect(&inner, &track);
    const int h = rc.Height(), mid = h / 2;
    const POINT left[3] = {{h - 5, mid - 4}, {h - 5, mid + 4}, {4, mid}};
    const POINT right[3] = {{rc.right - h + 4, mid - 4}, {rc.right - h + 4, mid + 4}, {rc.right - 5, mid}};
    dc.Polygon(left, 3);
    dc.Polygon(right, 3);
    if (enabled) {
        dc.SelectObject(&thumbFill);
        dc.SelectObject(&edge);
        CRect thumb = ThumbRect();
        dc.Rectangle(&thumb);
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void CScrollBarCtrl::Report(int code, int pos) {
    // The position has 16 bits in the message, so values from 0 to 65535 arrive unchanged.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(m_hWnd));
}

void CScrollBarCtrl::OnLButtonDown(UINT, CPoint point) {
    CRect rc;
    GetClientRect(&rc);
    // Captured for every press, not just for drags, so that the release arrives here and
    // SB_ENDSCROLL follows.
    SetCapture();
    const CRect thumb = ThumbRect();
    if (point.x < rc.Height()) Report(SB_LINELEFT, GetScrollPos());
    else if (point.x >= rc.right - rc.Height()) Report(SB_LINERIGHT, GetScrollPos());
    else if (point.x < thumb.left) Report(SB_PAGELEFT, GetScrollPos());
    else if (point.x >= thumb.right) Report(SB_PAGERIGHT, GetScrollPos());
    else {
        m_dragging = true;
        m_dragFrom = point;
        m_dragStartPos = GetScrollPos();
    }
}

void CScrollBarCtrl::OnMouseMove(UINT, CPoint point) {
    if (!m_dragging) return;
    SCROLLINFO si{sizeof si, SIF_ALL};
    ::GetScrollInfo(m_hWnd, SB_CTL, &si);
    // The last position that still shows a full page: 99 - 25 + 1 = 75 for a range of 0..99.
    const int top = si.nPage > 0 ? si.nMax - static_cast<int>(si.nPage) + 1 : si.nMax;
    // Measured from the start of the drag, not from the last move, so rounding errors don't add
    // up. At 1.68 pixels per unit, 42 pixels from position 30 give 55. The upper limit is never
    // below nMin, as std::clamp requires, even when the page exceeds the range.
    const int pos = std::clamp(m_dragStartPos + static_cast<int>(std::lround((point.x - m_dragFrom.x) / PixelsPerUnit())),
                               si.nMin, std::max(si.nMin, top));
    Report(SB_THUMBTRACK, pos);
}

void CScrollBarCtrl::OnLButtonUp(UINT, CPoint) {
    const bool wasDragging = m_dragging;
    // Cleared before the capture is released, or OnCaptureChanged would send a second
    // SB_ENDSCROLL.
    m_dragging = false;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    // Reports the position the parent has set during the drag, not one worked out from the mouse.
    if (wasDragging) Report(SB_THUMBPOSITION, GetScrollPos());
    Report(SB_ENDSCROLL, GetScrollPos());
}

void CScrollBarCtrl::OnCaptureChanged(CWnd* wnd) {
    if (m_dragging && (!wnd || wnd->m_hWnd != m_hWnd)) {
        m_dragging = false;
        // A drag cut short ends without SB_THUMBPOSITION; the position stays as the parent last
        // set it.
        Report(SB_ENDSCROLL, GetScrollPos());
    }
}
