#pragma once
// The application object: shows the dialog modally and ends; it runs no message loop of its own.

#include <afxwin.h>

class CKestrelUninstallerApp : public CWinApp {
public:
    // The command line's arguments (without the program name): any argument starts the
    // procedure at once.
    explicit CKestrelUninstallerApp(int argumentCount = 0) : m_argumentCount(argumentCount) {}
    BOOL InitInstance() override;

private:
    int m_argumentCount;
};
