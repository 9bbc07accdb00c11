/*
 * Builds the uninstaller's dialog at run time and carries out the removal behind it. OnInitDialog
 * creates the controls from the template data, then either waits for the button or starts
 * RunUninstall itself when m_runAtOnce is set. Both routes go through the same sequence of
 * devices, registry keys and files, reporting through SetStatus and finishing with EndDialog.
 */
#include "uninstaller_dlg.h"

#include "dialog_template.h"
#include "uninstall_steps.h"

#ifndef WS_EX_APPWINDOW
#define WS_EX_APPWINDOW 0x00040000L
#endif

namespace {

const char kRebootQuestion[] =
    "Your system must be rebooted in order for\nthis uninstall process to be completed.\n\nShould your system be "
    "rebooted now?";
const char kRebootCaption[] = "Portline Uninstall";
constexpr DWORD kDoneWaitMs = 1000;
constexpr DWORD kRebootWaitMs = 1500;

}  // namespace

BEGIN_MESSAGE_MAP(CKestrelUninstallerDlg, CDialog)
    ON_BN_CLICKED(IDC_UNINSTALL, OnUninstall)
END_MESSAGE_MAP()

CKestrelUninstallerDlg::CKestrelUninstallerDlg(bool runAtOnce, CWnd* parent)
    : CDialog(IDD, parent), m_runAtOnce(runAtOnce) {}

void CKestrelUninstallerDlg::CreateTemplateControls() {
    const DialogTemplate& dialog = uninstallerDialogTemplate();
    SetWindowText(dialog.caption);
    // Shown in the task bar like a main window.
    ModifyStyle(0, WS_MINIMIZEBOX);
    ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, GetExStyle() | WS_EX_APPWINDOW);
    RECT client{0, 0, dialogUnitsToPixelsX(dialog.cx), dialogUnitsToPixelsY(dialog.cy)};
    // This first pass sets the outer size, frame included, so the client area comes out smaller.
    // The shortfall is then added back: with 300 wanted and 284 measured, the frame takes 16 and
    // the second call asks for 2 * 300 - 284 = 316.
    SetWindowPos(nullptr, 0, 0, client.right, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
    RECT actual{};
    GetClientRect(&actual);
    // Grow the frame so that the client area is the template's size.
    SetWindowPos(nullptr, 0, 0, 2 * client.right - actual.right, 2 * client.bottom - actual.bottom,
                 SWP_NOMOVE | SWP_NOZORDER);
    // Points at 96 pixels per inch.
    m_font.CreateFont(-(dialog.fontPoints * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0,
                      dialog.fontFace);
    for (int i = 0; i < dialog.controlCount; ++i) {
        const DialogControl& control = dialog.controls[i];
        // The menu argument carries the child's id, which GetDlgItem and the message map use to
        // find the control.
        HWND child = ::CreateWindowExA(0, control.className, control.text, control.style,
                                       dialogUnitsToPixelsX(control.x), dialogUnitsToPixelsY(control.y),
                                       dialogUnitsToPixelsX(control.cx), dialogUnitsToPixelsY(control.cy), m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
                                       AfxGetInstanceHandle(), nullptr);
        // A control that could not be created is skipped and the others still appear. WM_SETFONT
        // does not hand over the font, so m_font has to live as long as the controls.
        if (child != nullptr) {
            ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_font)), FALSE);
        }
    }
}

BOOL CKestrelUninstallerDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CreateTemplateControls();
    m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // Keep this last: RunUninstall writes to the status control and ends the dialog, so the
    // controls must already exist.
    if (m_runAtOnce) {
        RunUninstall();
    }
    return TRUE;
}

void CKestrelUninstallerDlg::SetStatus(const char* text) {
    // Stored before the lookup, so StatusText is current even if the status control is absent.
    m_status = text;
    if (CWnd* line = GetDlgItem(IDC_STATUS)) {
        line->SetWindowText(text);
        // The static control draws its text over what is there: the dialog erases the line first.
        RECT area{};
        // GetWindowRect yields screen coordinates, while InvalidateRect expects the dialog's
        // client coordinates.
        line->GetWindowRect(&area);
        ScreenToClient(&area);
        InvalidateRect(&area, TRUE);
        line->Invalidate();
        UpdateWindow();
    }
}

void CKestrelUninstallerDlg::OnUninstall() { RunUninstall(); }

void CKestrelUninstallerDlg::RunUninstall() {
    // Lets the two file steps report their own progress through SetStatus, overrides included.
    const StatusSink status = [this](const char* text) { SetStatus(text); };
    SetStatus("Uninstalling Devices...");
    RemoveDevices();
    RemoveRegistryKeys();
    SetStatus("Searching for installed Files...");
    RemovePackageFiles(status);
    RemoveInfFiles(status);
    SetStatus("Uninstalling done");
    Sleep(kDoneWaitMs);
    // On Windows NT the first test fails and the question is never shown.
    if (!IsWindowsNt() && MessageBoxA(m_hWnd, kRebootQuestion, kRebootCaption, MB_YESNO) == IDYES) {
        SetStatus("Status: Initiating Reboot.");
        Sleep(kRebootWaitMs);
        // The call returns without waiting for the shutdown, so the dialog still closes with IDOK.
        ExitWindowsEx(EWX_REBOOT, 0);
    }
    EndDialog(IDOK);
}
