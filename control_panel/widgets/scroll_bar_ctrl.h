// CScrollBarCtrl: the owner-drawn horizontal scroll bar of the page tabs, painted through a
// CMemDC. Press, double-click, drag and release (and a lost capture) become WM_HSCROLL messages
// to the parent; dragging moves the position by the pointer's travel over the pixels per unit,
// limited to the range, and reports SB_THUMBTRACK.
#pragma once

#include <afxwin.h>

class CScrollBarCtrl : public CScrollBar {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    CRect ThumbRect() const;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnCaptureChanged(CWnd* wnd);
    DECLARE_MESSAGE_MAP()

private:
    void Report(int code, int pos);
    double PixelsPerUnit() const;
    bool m_dragging = false;
    CPoint m_dragFrom;
    int m_dragStartPos = 0;
};
