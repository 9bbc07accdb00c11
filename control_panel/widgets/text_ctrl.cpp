/*
 * Draws a label into an off-screen bitmap and copies that to the window, so the text is laid out
 * again only when m_dirty is set. The setters store their values and call Changed, which sets the
 * flag and asks for a repaint; OnPaint redraws and clears it. As Changed invalidates the window,
 * the setters are for use after Create.
 */
#include "text_ctrl.h"

#include "colours.h"
#include "drawing.h"

BEGIN_MESSAGE_MAP(CTextCtrl, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_ENABLE()
END_MESSAGE_MAP()

BOOL CTextCtrl::Create(CWnd* parent, const RECT& rect, UINT id, LPCSTR text, DWORD style) {
    // Stored directly, not through SetText, as there is no window to invalidate yet.
    m_text = text;
    return CreateChild(parent, rect, id, style);
}

void CTextCtrl::SetText(LPCSTR text) {
    m_text = text;
    Changed();
}
void CTextCtrl::SetTextColour(COLORREF c) {
    m_textColour = c;
    Changed();
}
void CTextCtrl::SetBackColour(COLORREF c) {
    m_backColour = c;
    Changed();
}
void CTextCtrl::SetBox(bool show, COLORREF fill) {
    m_box = show;
    m_boxColour = fill;
    Changed();
}
void CTextCtrl::SetFont(int heightPixels, int weight) {
    m_height = heightPixels;
    m_weight = weight;
    Changed();
}
void CTextCtrl::SetFormat(UINT flags, bool centreVertically) {
    m_format = flags;
    m_vcentre = centreVertically;
    Changed();
}

void CTextCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    if (m_offscreen.Prepare(&dc, rc.Width(), rc.Height())) m_dirty = true;
    if (m_dirty) {
        CDC& m = m_offscreen;
        m.FillSolidRect(&rc, m_backColour);
        if (m_box) panel::RoundedBox(m, rc, m_boxColour, 1, m_boxColour);
        CFont font;
        panel::CreateTahoma(font, m_height, m_weight);
        CFont* old = m.SelectObject(&font);
        m.SetBkMode(TRANSPARENT);
        m.SetTextColor(IsWindowEnabled() ? m_textColour : panel::kDisabledText);
        CRect text = rc;
        // DT_VCENTER works for single lines only, so wrapped text is measured first: 18 pixels of
        // text in a height of 40 start 11 down.
        if (m_vcentre) {
            CRect measure = rc;
            m.DrawText(m_text, &measure, m_format | DT_CALCRECT);
            text.top += (rc.Height() - measure.Height()) / 2;
        }
        m.DrawText(m_text, &text, m_format);
        m.SelectObject(old);
        m_dirty = false;
    }
    m_offscreen.CopyTo(&dc);
}
