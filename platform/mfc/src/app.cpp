// The application object and the module handles of the program.
#include <afxwin.h>

namespace {
CWinApp* gApp = nullptr;
}

CWinApp::CWinApp() {
    gApp = this;
    m_hInstance = GetModuleHandleA(nullptr);
}
CWinApp::~CWinApp() {
    if (gApp == this) gApp = nullptr;
}
CWinApp* AfxGetApp() { return gApp; }
HINSTANCE AfxGetResourceHandle() { return GetModuleHandleA(nullptr); }
HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleA(nullptr); }
