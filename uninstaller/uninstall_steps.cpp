// The device, registry, file and INF steps of the uninstall procedure.
#include "uninstall_steps.h"

#include <windows.h>
#include <setupapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// KSCATEGORY_TOPOLOGY: every board exposes its control filter under it.
const GUID kTopologyCategory = {0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};

const char kBoardHardwareIdPrefix[] = "PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412";
constexpr std::size_t kBoardHardwareIdPrefixLength = sizeof kBoardHardwareIdPrefix - 1;  // 37
static_assert(kBoardHardwareIdPrefixLength == 37, "board hardware id prefix");
constexpr DWORD kHardwareIdBufferBytes = 512;

// The search list, in order.
const char* const kPackageFiles[] = {
    "VarnockKestrel.inf", "kestrel.cpl", "kestrel.sys", "kestrel_64.cpl", "kestrel_64.sys",
    "kestrelCpl.exe",     "kestrelpnl.dll", "ktasio64.dll", "ktasio.dll",
};
const char* const kFileFolders[] = {
    "", "\\SysWOW64", "\\system32", "\\system32\\drivers", "\\lastgood\\system32", "\\lastgood\\system32\\drivers",
    "\\prefetch",
};
struct InfFolder {
    const char* folder;
    const char* pattern;
};
const InfFolder kInfFolders[] = {{"\\inf\\other", "*.inf"}, {"\\inf", "oem*.inf"}};

const char kInfMarker[] = "Varnock Kestrel";
constexpr DWORD kInfScanBytes = 260;

const char kAsioClassId[] = "{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}";
struct RegistryRemoval {
    const char* parent;
    std::vector<std::string> subkeys;  // deleted in this order
};

std::string windowsFolder() {
    char path[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryA(path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// Reads the status, clears the attributes so that read-only files go too, and deletes; a
// failure at either step is passed over.
void DeletePackageFile(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    OutputDebugStringA((path + "\r\n").c_str());
    DeleteFileA(path.c_str());
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether the first bytes of the file hold the marker; false when it cannot be opened.
bool NamesTheBoard(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char head[kInfScanBytes] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(file, head, kInfScanBytes, &read, nullptr);
    CloseHandle(file);
    if (!ok) {
        return false;
    }
    // The bytes may hold zeros (a UTF-16 INF): compare byte runs, not strings.
    const std::size_t markerLength = sizeof kInfMarker - 1;
    for (std::size_t i = 0; i + markerLength <= read; ++i) {
        if (std::memcmp(head + i, kInfMarker, markerLength) == 0) {
            return true;
        }
    }
    return false;
}

// "oem12.inf" -> "OEM12.PNF"; empty when the name has no ".INF".
std::string PrecompiledName(const std::string& infName) {
    std::string name = infName;
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const std::size_t dot = name.rfind(".INF");
    if (dot == std::string::npos) {
        return {};
    }
    name[dot + 1] = 'P';
    return name;
}

}  // namespace

void RemoveDevices() {
    HDEVINFO set = SetupDiGetClassDevsA(&kTopologyCategory, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kTopologyCategory, index, &interfaceData)) {
            break;
        }
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &needed, nullptr);
        if (needed == 0) {
            continue;
        }
        std::vector<char> detailBytes(needed);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detailBytes.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, needed, nullptr, &device)) {
            continue;
        }
        // One byte more than the property buffer keeps the first id terminated.
        char hardwareId[kHardwareIdBufferBytes + 1] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<PBYTE>(hardwareId), kHardwareIdBufferBytes, nullptr)) {
            continue;
        }
        if (std::strncmp(hardwareId, kBoardHardwareIdPrefix, kBoardHardwareIdPrefixLength) == 0) {
            OutputDebugStringA((std::string("Found one: ") + hardwareId).c_str());
            // A device with several interfaces comes by more than once; a second removal fails
            // and does no harm.
            SetupDiRemoveDevice(set, &device);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

void RemoveRegistryKeys() {
    const std::string classKey = kAsioClassId;
    const RegistryRemoval removals[] = {
        {"SOFTWARE\\ASIO", {"Varnock Kestrel ASIO"}},
        {"SOFTWARE\\Wow6432Node\\ASIO", {"Varnock Kestrel ASIO"}},
        {"SOFTWARE\\Classes\\CLSID", {classKey + "\\InprocServer32", classKey}},
        {"SOFTWARE\\Wow6432Node\\Classes\\CLSID", {classKey + "\\InprocServer32", classKey}},
    };
    for (const RegistryRemoval& removal : removals) {
        HKEY parent = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, removal.parent, 0, KEY_SET_VALUE, &parent) != ERROR_SUCCESS) {
            continue;
        }
        for (const std::string& subkey : removal.subkeys) {
            RegDeleteKeyA(parent, subkey.c_str());
        }
        RegCloseKey(parent);
    }
}

void RemovePackageFiles(const StatusSink& status) {
    const std::string windows = windowsFolder();
    for (const char* folder : kFileFolders) {
        const std::string path = windows + folder;
        if (!SetCurrentDirectoryA(path.c_str())) {
            continue;
        }
        OutputDebugStringA(path.c_str());
        for (const char* name : kPackageFiles) {
            const std::string file = path + "\\" + name;
            if (!IsFile(file)) {
                continue;
            }
            status((std::string("Uninstalling ") + name).c_str());
            DeletePackageFile(file);
        }
    }
}

void RemoveInfFiles(const StatusSink& status) {
    const std::string windows = windowsFolder();
    for (const InfFolder& infFolder : kInfFolders) {
        const std::string path = windows + infFolder.folder;
        if (!SetCurrentDirectoryA(path.c_str())) {
            continue;
        }
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA((path + "\\" + infFolder.pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            continue;
        }
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                continue;
            }
            const std::string name = found.cFileName;
            status(("Scanning " + name).c_str());
            if (!NamesTheBoard(path + "\\" + name)) {
                continue;
            }
            status(("Found Orvik inf file " + name).c_str());
            DeletePackageFile(path + "\\" + name);
            const std::string precompiled = PrecompiledName(name);
            if (!precompiled.empty()) {
                DeletePackageFile(path + "\\" + precompiled);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}

bool IsWindowsNt() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // A version that cannot be read counts as NT: nothing is asked.
    return !GetVersionExA(&version) || version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}
