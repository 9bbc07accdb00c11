// CLiveWindow: the base window of pages and panels: its background, a rounded box in its fill
// colour with an optional 2-pixel outline and separator line, and its window text as a title
// (Tahoma 13 pixels bold, inset 4 by 3): white, or the set text colour when the fill's red
// component is above 214.
#pragma once

#include <afxwin.h>

class CLiveWindow : public CWnd {
public:
    BOOL Create(LPCSTR title, const RECT& rect, CWnd* parent, UINT id, DWORD style = WS_VISIBLE);
    void SetColours(COLORREF background, COLORREF fill, COLORREF text);
    void SetOutline(bool show, COLORREF colour = 0x0A0A0A);
    void SetSeparator(int y);  // a line across the box at y; negative for none
    COLORREF TitleColour() const;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_background = 0xF0F0F0;
    COLORREF m_fill = 0x2E3636;
    COLORREF m_text = 0x000000;
    COLORREF m_outline = 0x0A0A0A;
    bool m_showOutline = false;
    int m_separator = -1;
};
