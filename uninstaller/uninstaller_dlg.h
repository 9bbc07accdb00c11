#pragma once
// The uninstaller's one dialog (template 102): the button that starts the procedure, the status
// line, the version text. The procedure runs on the dialog's thread, so the dialog does not
// respond while it runs; the status line is repainted after every change.

#include <afxwin.h>

#include <string>

#include "resource.h"

class CKestrelUninstallerDlg : public CDialog {
public:
    enum { IDD = IDD_KESTRELUNINSTALLER_DIALOG };
    // runAtOnce: started with an argument; the procedure runs from OnInitDialog and the dialog
    // closes without a click.
    explicit CKestrelUninstallerDlg(bool runAtOnce, CWnd* parent = nullptr);

    const std::string& StatusText() const { return m_status; }

protected:
    BOOL OnInitDialog() override;
    // Writes the status line at once (tests watch it).
    virtual void SetStatus(const char* text);
    afx_msg void OnUninstall();
    DECLARE_MESSAGE_MAP()

private:
    void CreateTemplateControls();
    void RunUninstall();

    bool m_runAtOnce;
    std::string m_status;
    HICON m_hIcon = nullptr;
    CFont m_font;
};
