// CDialog: modeless dialogs and child dialogs initialised through WM_INITDIALOG; modal dialogs
// run their own message loop until EndDialog.
#include <afxwin.h>

namespace {
constexpr char kDialogClass[] = "#32770";
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* parent) {
    m_nIDHelp = nIDTemplate;
    // A null parent keeps the one already stored in m_pParentWnd, which then decides between a
    // child window and a captioned popup.
    if (parent) m_pParentWnd = parent;
    const DWORD style = m_pParentWnd ? WS_CHILD : (WS_POPUP | WS_CAPTION | WS_SYSMENU);
    if (!CreateEx(0, kDialogClass, "", style, 0, 0, 0, 0, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, nullptr))
        return FALSE;
    SendMessage(WM_INITDIALOG, 0, 0);
    return TRUE;
}

BOOL CDialog::CreateChild(CWnd* parent, const RECT& rect, UINT id, DWORD style) {
    if (!parent) return FALSE;
    m_pParentWnd = parent;
    if (!CreateEx(0, kDialogClass, "", style | WS_CHILD, rect, parent, id)) return FALSE;
    SendMessage(WM_INITDIALOG, 0, 0);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    if (m_hWnd) return -1;
    m_modal = true;
    // Reset before WM_INITDIALOG is sent, because OnInitDialog may already call EndDialog; the
    // dialog is then not shown here and the loop is skipped.
    m_endModal = false;
    m_result = IDCANCEL;
    if (!CreateEx(0, kDialogClass, "", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 100,
                  m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, nullptr)) {
        m_modal = false;
        return -1;
    }
    SendMessage(WM_INITDIALOG, 0, 0);
    if (!m_endModal) ShowWindow(SW_SHOW);
    MSG msg;
    while (!m_endModal && m_hWnd) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            // WM_QUIT is meant for the outer message loop as well, so it is posted again with its
            // exit code.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (m_hWnd) DestroyWindow();
    m_modal = false;
    return m_result;
}

void CDialog::EndDialog(int result) {
    m_result = result;
    // A modal dialog is only flagged here, and DoModal destroys the window once the current
    // handler has returned. A modeless one is hidden and keeps its window.
    if (m_modal) m_endModal = true;
    else ShowWindow(SW_HIDE);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The message map goes first, so a matching entry for IDOK or IDCANCEL takes the place of OnOK
    // or OnCancel.
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    if (lParam == 0 && LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (lParam == 0 && LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}
