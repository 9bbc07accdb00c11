/*
 * Paints a panel's background, box, separator and title into a memory context and shows them in
 * one copy. The setters just store their values and invalidate the window, so several calls in a
 * row can share one repaint. The title is the window text, read afresh at each paint.
 */
#include "live_window.h"

#include "colours.h"
#include "drawing.h"
#include "mem_dc.h"

namespace {
constexpr int kTitlePixels = 13;
constexpr int kTitleInsetX = 4, kTitleInsetY = 3;
constexpr int kLightFillRed = 215;  // "above 214"
constexpr COLORREF kWhite = 0xFFFFFF;
}  // namespace

BEGIN_MESSAGE_MAP(CLiveWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CLiveWindow::Create(LPCSTR title, const RECT& rect, CWnd* parent, UINT id, DWORD style) {
    // WS_CHILD is added whatever the caller passes; a style of the caller's own replaces the
    // default, WS_VISIBLE included.
    return CWnd::Create(nullptr, title, style | WS_CHILD, rect, parent, id);
}

void CLiveWindow::SetColours(COLORREF background, COLORREF fill, COLORREF text) {
    m_background = background;
    m_fill = fill;
    m_text = text;
    Invalidate();
}

void CLiveWindow::SetOutline(bool show, COLORREF colour) {
    m_showOutline = show;
    m_outline = colour;
    Invalidate();
}

void CLiveWindow::SetSeparator(int y) {
    m_separator = y;
    Invalidate();
}

// COLORREF holds red in its lowest byte: the default fill 0x2E3636 has red 0x36, or 54, so its
// title is white.
COLORREF CLiveWindow::TitleColour() const { return panel::RedAtLeast(m_fill, kLightFillRed) ? m_text : kWhite; }

void CLiveWindow::OnPaint() {
    CPaintDC paint(this);
    CRect rc;
    GetClientRect(&rc);
    // Declared after the paint context so that it is destroyed first and copies its picture while
    // that context still exists.
    CMemDC dc(&paint, &rc);
    dc.FillSolidRect(&rc, m_background);
    CRect box = rc;
    if (m_showOutline) box.DeflateRect(1, 1, 0, 0);
    panel::RoundedBox(dc, box, m_fill, m_showOutline ? 2 : 0, m_outline);
    if (m_separator >= 0) dc.FillSolidRect(2, m_separator, rc.Width() - 4, 1, m_showOutline ? m_outline : panel::kMidGrey);
    CString title;
    GetWindowText(title);
    if (!title.IsEmpty()) {
        CFont font;
        panel::CreateTahoma(font, kTitlePixels, FW_BOLD);
        CFont* old = dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(TitleColour());
        CRect t(kTitleInsetX, kTitleInsetY, rc.right - kTitleInsetX, rc.bottom);
        dc.DrawText(title, &t, DT_LEFT | DT_TOP | DT_SINGLELINE);
        // The font is destroyed at the end of this block, so it must be out of the context by
        // then.
        dc.SelectObject(old);
    }
}
