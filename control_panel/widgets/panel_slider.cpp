/*
 * Runs the drag, lock and repaint cycle for the sliders built on it. BeginDrag takes the lock and
 * the capture; EndDrag, or the loss of the capture, gives the lock back once.
 */
#include "panel_slider.h"

BEGIN_MESSAGE_MAP(CPanelSlider, CSliderCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CAPTURECHANGED()
    ON_WM_ENABLE()
    ON_WM_GETDLGCODE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPanelSlider::SetBackColour(COLORREF colour) {
    if (colour == m_backColour) return;
    m_backColour = colour;
    MarkDirty();
}

void CPanelSlider::ReportPosition(int position) {
    CWnd* parent = GetParent();
    if (!parent) return;
    const UINT message = (GetStyle() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // SendMessage returns after the parent has handled the report. The position travels in 16 bits
    // of WPARAM.
    parent->SendMessage(message, MAKEWPARAM(SB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(m_hWnd));
}

void CPanelSlider::BeginDrag() {
    // m_locked records that this slider holds the lock, so that it is taken and given back once
    // per drag.
    if (m_dataLock && !m_locked) {
        m_dataLock->Lock();
        m_locked = true;
    }
    SetCapture();
    SetFocus();
    m_dragging = true;
}

void CPanelSlider::EndDrag() {
    // Cleared before the release, because ReleaseCapture sends WM_CAPTURECHANGED at once and
    // OnCaptureChanged would otherwise treat this as a lost drag.
    m_dragging = false;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    if (m_locked) {
        m_locked = false;
        m_dataLock->Unlock();
    }
}

void CPanelSlider::OnCaptureChanged(CWnd* wnd) {
    // Losing the capture mid-drag ends the drag, so the data lock is never left held.
    if (m_dragging && (!wnd || wnd->m_hWnd != m_hWnd)) {
        m_dragging = false;
        if (m_locked) {
            m_locked = false;
            m_dataLock->Unlock();
        }
    }
}

void CPanelSlider::OnEnable(BOOL) { MarkDirty(); }

void CPanelSlider::OnDestroy() {
    // Ends the drag while the window still has its handle, so a slider destroyed mid-drag gives
    // back the lock.
    if (m_dragging) EndDrag();
    CSliderCtrl::OnDestroy();
}

void CPanelSlider::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // A new bitmap has undefined pixels, so it must be rendered before it is copied.
    if (m_offscreen.Prepare(&dc, client.Width(), client.Height())) m_dirty = true;
    if (m_dirty) {
        Render(m_offscreen, client);
        m_dirty = false;
        ++m_renders;
    }
    m_offscreen.CopyTo(&dc);
}
