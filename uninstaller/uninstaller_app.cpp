#include "uninstaller_app.h"

#include "uninstaller_dlg.h"

BOOL CKestrelUninstallerApp::InitInstance() {
    CKestrelUninstallerDlg dialog(m_argumentCount > 0);
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The dialog is closed: the application ends instead of starting its message pump.
    return FALSE;
}
