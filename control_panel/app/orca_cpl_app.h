// COrcaCplApp: the control panel's application object. One copy runs at a time: a second one
// ends at once, silently. It registers the settings files' type, keeps its per-user settings
// under HKEY_CURRENT_USER\Software\Varnock\kestrelcpl and shows the main window modally.
#pragma once

#include <afxwin.h>

class COrcaDialog;

class COrcaCplApp : public CWinApp {
public:
    static constexpr char kAppName[] = "kestrelcpl";  // the program file's base name
    static constexpr char kMutexName[] = "Varnock Kestrel Control Panel Mutex";

    COrcaCplApp() : CWinApp(kAppName) {}
    ~COrcaCplApp() override;
    // Always FALSE: the program ends when the main window has closed (or at once when another
    // copy runs).
    BOOL InitInstance() override;
    int ExitInstance() override;

protected:
    // Shows the main window until it closes (tests look at it here instead).
    virtual void RunMainWindow(COrcaDialog& dialog);

private:
    HANDLE m_mutex = nullptr;
};
