// Standard dialogs of the class library: property pages and the open and save file dialogs.
#pragma once
#include "afxwin.h"

#include <string>

// A page of a tabbed dialog: a child dialog created inside its host (the tab control), told when
// it becomes the selected page and when it stops being it.
class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT nIDTemplate) : CDialog(nIDTemplate) {}
    UINT TemplateId() const { return m_nIDHelp; }
    // The host calls these when the page is selected and deselected; TRUE accepts the change.
    virtual BOOL OnSetActive() { return TRUE; }
    virtual BOOL OnKillActive() { return TRUE; }
};

class CCommonDialog : public CDialog {
public:
    explicit CCommonDialog(CWnd* parent) : CDialog(0, parent) {}
};

// The open or save file dialog (GetOpenFileNameA / GetSaveFileNameA). The filter is MFC's form,
// "Text|pattern|Text|pattern||"; m_ofn may be changed (its title, for one) before DoModal.
// DoModal returns IDOK with the chosen file, IDCANCEL otherwise.
class CFileDialog : public CCommonDialog {
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    INT_PTR DoModal() override;
    CString GetPathName() const;   // the full path
    CString GetFileName() const;   // the name with its extension
    CString GetFileExt() const;    // the extension without its dot
    CString GetFileTitle() const;  // the name without its extension
    CString GetFolderPath() const;

    OPENFILENAME m_ofn{};

private:
    BOOL m_bOpenFileDialog;
    std::string m_defExt;
    std::string m_filter;  // '|' turned into '\0'
    char m_szFileName[MAX_PATH] = {};
    char m_szFileTitle[MAX_PATH] = {};
};
