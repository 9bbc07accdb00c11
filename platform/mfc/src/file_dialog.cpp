/*
 * Shows the Windows common dialogs for opening and saving a file. The constructor fills the
 * structure, DoModal passes it to Windows, and the getters cut up the chosen path at the offsets
 * Windows wrote back, so they belong after a DoModal that returned IDOK. The structure points into
 * the object's own buffers and strings, which must stay in place and unchanged while it is used.
 */
#include <afxdlgs.h>

#include <cstring>

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags,
                         LPCSTR lpszFilter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_defExt(lpszDefExt ? lpszDefExt : "") {
    if (lpszFilter != nullptr) {
        m_filter = lpszFilter;
        // "Text|*.txt||" becomes "Text", "*.txt" and an empty entry, each ended by a null, which
        // is the list form Windows expects.
        for (char& c : m_filter)
            if (c == '|') c = '\0';
        m_filter.push_back('\0');  // a list that was not ended by "||" still ends
    }
    if (lpszFileName != nullptr) std::strncpy(m_szFileName, lpszFileName, sizeof m_szFileName - 1);
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = sizeof m_szFileName;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    const BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameA(&m_ofn) : ::GetSaveFileNameA(&m_ofn);
    return chosen ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile); }

CString CFileDialog::GetFileName() const { return GetPathName().Mid(m_ofn.nFileOffset); }

CString CFileDialog::GetFileExt() const {
    return m_ofn.nFileExtension == 0 ? CString() : GetPathName().Mid(m_ofn.nFileExtension);
}

CString CFileDialog::GetFileTitle() const {
    const CString name = GetFileName();
    if (m_ofn.nFileExtension == 0 || m_ofn.nFileExtension <= m_ofn.nFileOffset) return name;
    // For C:\dir\a.txt the offsets are 7 and 9, so 9 - 7 - 1 = 1 keeps "a"; the final 1 drops the
    // dot.
    return name.Left(m_ofn.nFileExtension - m_ofn.nFileOffset - 1);
}

CString CFileDialog::GetFolderPath() const {
    return m_ofn.nFileOffset == 0 ? CString() : GetPathName().Left(m_ofn.nFileOffset - 1);
}
