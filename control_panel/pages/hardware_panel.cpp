/*
 * Provides the hardware panels' shared behaviour: creation, following the width, thread-safe
 * refreshing and the look of their controls. CreatePanel makes the window and then lets the
 * derived class add its controls through the helpers, which record how each one follows the
 * panel's width. Resizing replays those records against the last width laid out. Data flows in
 * through a message that runs the derived class's update on the window's own thread, and flows out
 * when a change makes the main window read the device again.
 */
#include "hardware_panel.h"

#include "app/orca_dialog.h"
#include "colours.h"
#include "resource_ids.h"

namespace {
constexpr UINT kWmPanelUpdate = WM_APP + 60;
constexpr int kCaptionPixels = 12;
constexpr int kCaptionGap = 6;  // between an LED and its caption
constexpr int kValuePixels = 13;
}  // namespace

BEGIN_MESSAGE_MAP(CHardwarePanel, CLiveWindow)
    ON_MESSAGE(kWmPanelUpdate, OnPanelUpdate)
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CHardwarePanel::CreatePanel(UINT captionId, const RECT& rect, CWnd* parent, UINT id) {
    if (!Create(Text(captionId), rect, parent, id, WS_VISIBLE)) return FALSE;
    SetColours(kPageBackground, panel::kDarkFrame, 0x000000);
    SetOutline(true);
    CRect client;
    GetClientRect(&client);
    // Taken before the controls are made, since their rectangles are based on this width and
    // OnSize measures growth from it.
    m_laidOutWidth = client.Width();
    CreateControls();
    return TRUE;
}

void CHardwarePanel::OnSize(UINT type, int cx, int cy) {
    CLiveWindow::OnSize(type, cx, cy);
    const int dx = cx - m_laidOutWidth;
    // Sizes that arrive while the window is being created find no anchors yet and must not count
    // as growth.
    if (dx == 0 || m_anchors.empty()) return;
    for (auto [control, anchor] : m_anchors) {
        if (!control->m_hWnd || anchor == Anchor::Left) continue;
        CRect r;
        // GetWindowRect answers in screen coordinates, while MoveWindow on a child expects the
        // parent's client coordinates, hence the conversion.
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        // Growing from 400 to 430 gives dx = 30: a stretched control gets its right edge moved by
        // 30, a right-anchored one shifts by 30 with its width unchanged.
        if (anchor == Anchor::Stretch)
            r.right += dx;
        else
            r.OffsetRect(dx, 0);
        control->MoveWindow(&r);
    }
    // The next dx is relative to this width; without the update the same growth would be applied
    // again.
    m_laidOutWidth = cx;
    Invalidate();
}

void CHardwarePanel::UpdateFromData() {
    // Sent, not called: from the notification thread this waits until the panel's own thread has
    // brought the controls up to date; on that thread it runs at once.
    if (m_hWnd && m_main) SendMessage(kWmPanelUpdate);
}

void CHardwarePanel::ChangeSent() {
    if (m_main) m_main->RefreshFromDevice();
}

// Runs on the thread that owns the window, whichever thread called UpdateFromData, so overrides of
// OnUpdateFromData may touch controls directly.
LRESULT CHardwarePanel::OnPanelUpdate(WPARAM, LPARAM) {
    OnUpdateFromData();
    return 0;
}

void CHardwarePanel::CreateCaption(CTextCtrl& caption, const CRect& rect, UINT textId, UINT format, Anchor anchor) {
    CreateCaptionText(caption, rect, Text(textId), format, anchor);
}

void CHardwarePanel::CreateCaptionText(CTextCtrl& caption, const CRect& rect, LPCSTR text, UINT format,
                                       Anchor anchor) {
    caption.Create(this, rect, kStaticId, text, WS_CHILD | WS_VISIBLE);
    // The anchor list keeps the control's address, so the control has to live as long as the
    // panel.
    Follow(caption, anchor);
    caption.SetBackColour(panel::kDarkFrame);
    caption.SetTextColour(kCaptionText);
    caption.SetFont(kCaptionPixels, FW_NORMAL);
    // DT_VCENTER only takes effect together with DT_SINGLELINE.
    caption.SetFormat(format | DT_SINGLELINE | DT_VCENTER, false);
}

void CHardwarePanel::CreateValueBox(CTextCtrl& box, const CRect& rect, UINT id, Anchor anchor) {
    box.Create(this, rect, id, "", WS_CHILD | WS_VISIBLE);
    Follow(box, anchor);
    box.SetBackColour(panel::kDarkFrame);
    box.SetBox(true, panel::kLightGrey);
    box.SetTextColour(0x000000);
    box.SetFont(kValuePixels, FW_BOLD);
    box.SetFormat(DT_CENTER | DT_SINGLELINE | DT_VCENTER, false);
}

void CHardwarePanel::CreateLed(CButtonST& button, const CRect& rect, UINT id) {
    button.Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, rect, this, id);
    button.SetCheckBitmaps(IDB_LED_ON, IDB_LED_OFF);
    Follow(button, Anchor::Left);
    for (auto state : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT, CButtonST::BTNST_COLOR_BK_FOCUS})
        button.SetColor(state, panel::kDarkFrame, FALSE);
}

void CHardwarePanel::CreateLedRow(CButtonST& button, CTextCtrl& caption, int top, UINT id, UINT textId) {
    CRect client;
    GetClientRect(&client);
    CreateLed(button, CRect(kLeft, top, kLeft + kLedSize, top + kLedSize), id);
    // The caption runs from x = 10 + 20 + 6 = 36 to 10 pixels short of the right edge, and
    // stretches with the panel by default.
    CreateCaption(caption, CRect(kLeft + kLedSize + kCaptionGap, top, client.right - kLeft, top + kLedSize), textId);
}

void CHardwarePanel::CreateStepButton(CButtonST& button, const CRect& rect, UINT id, bool up) {
    button.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, rect, this, id);
    if (up)
        button.SetBitmaps(IDB_ARROW_UP, IDB_ARROW_UP_HOVER);
    else
        button.SetBitmaps(IDB_ARROW_DOWN, IDB_ARROW_DOWN_HOVER);
    button.SetBtnCursor(true);
    Follow(button, Anchor::Right);
}

CString CHardwarePanel::Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}
