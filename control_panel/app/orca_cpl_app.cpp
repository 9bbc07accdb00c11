#include "orca_cpl_app.h"

#include "file_type.h"
#include "orca_dialog.h"
#include "string_ids.h"

COrcaCplApp::~COrcaCplApp() { ExitInstance(); }

BOOL COrcaCplApp::InitInstance() {
    // The mutex marks the running copy; a copy that finds it (or cannot make it) ends without
    // showing anything and without bringing the other forward.
    m_mutex = CreateMutexA(nullptr, FALSE, kMutexName);
    if (!m_mutex) return FALSE;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m_mutex);
        m_mutex = nullptr;
        return FALSE;
    }
    RegisterSettingsFileType();
    SetRegistryKey(IDS_REGISTRY_KEY);
    COrcaDialog::RegisterMessages();

    COrcaDialog dialog;
    dialog.SetCommandLine(m_lpCmdLine);
    m_pMainWnd = &dialog;
    RunMainWindow(dialog);
    m_pMainWnd = nullptr;
    return FALSE;
}

void COrcaCplApp::RunMainWindow(COrcaDialog& dialog) { dialog.DoModal(); }

int COrcaCplApp::ExitInstance() {
    if (m_mutex) CloseHandle(m_mutex);
    m_mutex = nullptr;
    return 0;
}
