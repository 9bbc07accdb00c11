// What the level fader and the rotary knob share on top of the trackbar: the main window's data
// lock held while the left button is down, the off-screen picture re-rendered only when dirty,
// the background colour, and reporting a new position to the parent as a scroll message.
#pragma once

#include "mem_dc.h"

#include <afxcmn.h>
#include <afxmt.h>

class CPanelSlider : public CSliderCtrl {
public:
    // The mutex that guards the main window's device data; taken at button-down, given back at
    // button-up (or when the capture is lost in between). May be null (no lock).
    void SetDataLock(CMutex* lock) { m_dataLock = lock; }
    void SetBackColour(COLORREF colour);
    COLORREF GetBackColour() const { return m_backColour; }
    // How often the picture was rendered into the off-screen bitmap (a dirty repaint).
    int RenderCount() const { return m_renders; }
    bool IsDragging() const { return m_dragging; }

protected:
    void MarkDirty() {
        m_dirty = true;
        Invalidate(FALSE);
    }
    void ReportPosition(int position);  // WM_VSCROLL or WM_HSCROLL, SB_THUMBPOSITION
    void BeginDrag();
    void EndDrag();
    virtual void Render(CDC& dc, const CRect& client) = 0;

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnCaptureChanged(CWnd* wnd);
    afx_msg void OnEnable(BOOL enable);
    afx_msg UINT OnGetDlgCode() { return DLGC_WANTARROWS; }
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    COLORREF m_backColour = 0xF0F0F0;
    bool m_dragging = false;

private:
    CMyMemDC m_offscreen;
    bool m_dirty = true;
    int m_renders = 0;
    CMutex* m_dataLock = nullptr;
    bool m_locked = false;
};
