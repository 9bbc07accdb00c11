// The application object, its profile settings in the registry and the module handles of the
// program.
#include <afxwin.h>

#include <cstring>
#include <errno.h>

namespace {
CWinApp* gApp = nullptr;
constexpr char kSoftware[] = "Software\\";
}

CWinApp::CWinApp(LPCSTR appName) {
    gApp = this;
    m_hInstance = GetModuleHandleA(nullptr);
    m_appName = appName ? appName : program_invocation_short_name;
    m_pszAppName = m_appName;
    m_pszProfileName = m_appName;
}
CWinApp::~CWinApp() {
    // A later application object may have taken over the pointer, so it is cleared only while it
    // still refers to this one.
    if (gApp == this) gApp = nullptr;
}

void CWinApp::SetRegistryKey(LPCSTR key) {
    m_registryKey = key ? key : "";
    m_pszRegistryKey = m_registryKey;
}

// If the string resource cannot be loaded, key stays empty, and an empty registry key makes
// OpenSectionKey refuse every section.
void CWinApp::SetRegistryKey(UINT stringId) {
    CString key;
    key.LoadString(stringId);
    SetRegistryKey(key);
}

// With registry key "Tools", application "Draw" and section "View", the path is
// Software\Tools\Draw\View under HKEY_CURRENT_USER. The readers pass create as false, so looking
// up a setting leaves no empty keys behind. The caller owns the returned key and must close it;
// null means no registry key was set, no section was given or the registry call failed.
HKEY CWinApp::OpenSectionKey(LPCSTR section, bool create) {
    if (m_registryKey.IsEmpty() || !section) return nullptr;
    const CString path = CString(kSoftware) + m_registryKey + "\\" + m_appName + "\\" + section;
    HKEY key = nullptr;
    const LSTATUS status = create ? RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                    KEY_WRITE | KEY_READ, nullptr, &key, nullptr)
                                  : RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    return status == ERROR_SUCCESS ? key : nullptr;
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
    HKEY key = OpenSectionKey(section, false);
    if (!key) return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    const LSTATUS status = RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    // A value of another type or size counts as missing. The result is unsigned, so a default of
    // -1 comes back as 4294967295.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return static_cast<UINT>(defaultValue);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
    HKEY key = OpenSectionKey(section, true);
    if (!key) return FALSE;
    const DWORD data = static_cast<DWORD>(value);
    const LSTATUS status = RegSetValueExA(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    HKEY key = OpenSectionKey(section, false);
    if (!key) return CString(defaultValue);
    DWORD type = 0, size = 0;
    CString result(defaultValue);
    // The first query passes no buffer and fetches only the type and byte count; the second fills
    // a buffer of that size. If either fails, or the type is not REG_SZ, the default stays.
    if (RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::string text(size, '\0');
        if (RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) == ERROR_SUCCESS)
            result = CString(text.c_str());
    }
    RegCloseKey(key);
    return result;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
    HKEY key = OpenSectionKey(section, true);
    if (!key) return FALSE;
    const char* text = value ? value : "";
    // The length covers the terminator, as REG_SZ data requires: "abc" is stored as 4 bytes.
    const LSTATUS status = RegSetValueExA(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                          static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

CWinApp* AfxGetApp() { return gApp; }
HINSTANCE AfxGetResourceHandle() { return GetModuleHandleA(nullptr); }
HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleA(nullptr); }
