// CTextCtrl: a text label with its own colours, optional rounded box, Tahoma at a settable
// height and weight, DrawText flags and optional vertical centring. Disabled text is 0xBEBEBE.
#pragma once

#include "mem_dc.h"

class CTextCtrl : public CDialog {
public:
    BOOL Create(CWnd* parent, const RECT& rect, UINT id, LPCSTR text, DWORD style = WS_VISIBLE);
    void SetText(LPCSTR text);
    void SetTextColour(COLORREF c);
    void SetBackColour(COLORREF c);
    void SetBox(bool show, COLORREF fill);
    void SetFont(int heightPixels, int weight = FW_BOLD);
    void SetFormat(UINT drawTextFlags, bool centreVertically);
    const CString& GetText() const { return m_text; }
    COLORREF GetTextColour() const { return m_textColour; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnEnable(BOOL) { Changed(); }
    DECLARE_MESSAGE_MAP()

private:
    void Changed() {
        m_dirty = true;
        Invalidate(FALSE);
    }
    CString m_text;
    COLORREF m_textColour = 0x000000;
    COLORREF m_backColour = 0xF0F0F0;
    COLORREF m_boxColour = 0xE6E6E6;
    bool m_box = false;
    int m_height = 15;
    int m_weight = FW_BOLD;
    UINT m_format = DT_LEFT | DT_WORDBREAK;
    bool m_vcentre = false;
    bool m_dirty = true;
    CMyMemDC m_offscreen;
};
