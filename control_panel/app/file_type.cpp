#include "file_type.h"

#include <windows.h>

#include <afxstr.h>

#include "string_ids.h"

namespace {

CString LoadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

// Creates or opens `path` under `parent` and sets its default value; the key is returned open
// (nullptr when it could not be created).
HKEY SetDefault(HKEY parent, LPCSTR path, DWORD type, const CString& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return nullptr;
    RegSetValueExA(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.GetString()),
                   static_cast<DWORD>(value.GetLength() + 1));
    return key;
}

}  // namespace

void RegisterSettingsFileType() {
    const CString progId = LoadText(IDS_PROG_ID);
    if (HKEY type = SetDefault(HKEY_CLASSES_ROOT, progId, REG_SZ, LoadText(IDS_PANEL_TITLE))) {
        if (HKEY icon = SetDefault(type, "DefaultIcon", REG_EXPAND_SZ, LoadText(IDS_DEFAULT_ICON))) RegCloseKey(icon);
        if (HKEY command = SetDefault(type, "shell\\open\\command", REG_EXPAND_SZ, LoadText(IDS_OPEN_COMMAND)))
            RegCloseKey(command);
        RegCloseKey(type);
    }
    HKEY extension = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, LoadText(IDS_FILE_EXTENSION), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &extension, nullptr) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // An extension that already names a type keeps it.
    if (RegQueryValueExA(extension, nullptr, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        if (RegSetValueExA(extension, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(progId.GetString()),
                           static_cast<DWORD>(progId.GetLength() + 1)) == ERROR_SUCCESS)
            SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    RegCloseKey(extension);
}
