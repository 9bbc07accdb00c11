// RegOpenKeyExA, RegCloseKey, RegDeleteKeyA and RegQueryValueExA over the registry store.
#include <windows.h>

#include <atomic>
#include <cctype>
#include <string_view>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "registry/store.h"
#include "registry/store_location.h"
#include "registry_text.h"
#include "win32/registry_binding.h"

namespace {

struct OpenKey {
    registry::KeyRef key;
    REGSAM access;
};

std::mutex bindingMutex;
std::optional<std::filesystem::path> chosenPath;
std::unique_ptr<registry::Store> store;

std::mutex keysMutex;
std::unordered_set<OpenKey*> liveKeys;
std::atomic<bool> classesRootWritable{true};


bool predefined(HKEY key, registry::Root& root) {
    switch (reinterpret_cast<ULONG_PTR>(key)) {
    case 0x80000000UL: root = registry::Root::ClassesRoot; return true;
    case 0x80000001UL: root = registry::Root::CurrentUser; return true;
    case 0x80000002UL: root = registry::Root::LocalMachine; return true;
    case 0x80000003UL: root = registry::Root::Users; return true;
    default: return false;
    }
}

bool baseKey(registry::Store& s, HKEY key, registry::KeyRef& ref) {
    registry::Root root;
    if (predefined(key, root)) {
        ref = s.rootKey(root);
        return true;
    }
    std::lock_guard lock(keysMutex);
    auto* open = reinterpret_cast<OpenKey*>(key);
    if (liveKeys.count(open) == 0) return false;
    ref = open->key;
    return true;
}

// Whether the key lies under HKEY_CLASSES_ROOT (the predefined key or one opened below it).
bool underClassesRoot(registry::Store& s, HKEY key, registry::KeyRef ref) {
    registry::Root root;
    if (predefined(key, root)) return root == registry::Root::ClassesRoot;
    // The classes are HKEY_LOCAL_MACHINE\SOFTWARE\Classes seen under another name.
    std::string path;
    if (s.keyPath(ref, root, path) != registry::Status::Success || root != registry::Root::LocalMachine) return false;
    constexpr std::string_view kClasses = "SOFTWARE\\CLASSES";
    if (path.size() < kClasses.size() || (path.size() > kClasses.size() && path[kClasses.size()] != '\\')) return false;
    for (std::size_t i = 0; i < kClasses.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(path[i])) != kClasses[i]) return false;
    return true;
}

}  // namespace

namespace win32 {

void setClassesRootWritable(bool writable) { classesRootWritable = writable; }

void setRegistryPath(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(bindingMutex);
    chosenPath = std::move(path);
    store.reset();
}

registry::Store* registryStore() {
    std::lock_guard lock(bindingMutex);
    if (!store) {
        try {
            store = std::make_unique<registry::Store>(registry::resolveStorePath(chosenPath));
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return store.get();
}

namespace detail {

LONG errorFromRegistry(registry::Status status) {
    switch (status) {
    case registry::Status::Success: return ERROR_SUCCESS;
    case registry::Status::NotFound: return ERROR_FILE_NOT_FOUND;
    case registry::Status::NoMoreItems: return ERROR_NO_MORE_ITEMS;
    case registry::Status::AccessDenied:
    case registry::Status::KeyHasSubkeys: return ERROR_ACCESS_DENIED;
    case registry::Status::KeyDeleted: return ERROR_KEY_DELETED;
    case registry::Status::InvalidArgument: return ERROR_INVALID_PARAMETER;
    case registry::Status::StoreError: return ERROR_REGISTRY_IO_FAILED;
    }
    return ERROR_INVALID_PARAMETER;
}

std::string utf8FromAnsi(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ansiFromUtf16(const std::uint8_t* data, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const unsigned unit = data[i] | (data[i + 1] << 8);
        out += unit < 0x100 ? static_cast<char>(unit) : '?';
    }
    return out;
}

}  // namespace detail
}  // namespace win32

using win32::detail::errorFromRegistry;
using win32::detail::utf8FromAnsi;

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    registry::Store* s = win32::registryStore();
    if (s == nullptr) return ERROR_REGISTRY_IO_FAILED;
    registry::KeyRef base;
    if (!baseKey(*s, hKey, base)) return ERROR_INVALID_HANDLE;
    registry::KeyRef key;
    const registry::Status status = s->openKey(base, utf8FromAnsi(lpSubKey ? lpSubKey : ""), key);
    if (status != registry::Status::Success) return errorFromRegistry(status);
    auto* open = new (std::nothrow) OpenKey{key, samDesired};
    if (open == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    std::lock_guard lock(keysMutex);
    liveKeys.insert(open);
    *phkResult = reinterpret_cast<HKEY>(open);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    registry::Root root;
    if (predefined(hKey, root)) return ERROR_SUCCESS;
    std::lock_guard lock(keysMutex);
    auto* open = reinterpret_cast<OpenKey*>(hKey);
    if (liveKeys.erase(open) == 0) return ERROR_INVALID_HANDLE;
    delete open;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    registry::Store* s = win32::registryStore();
    if (s == nullptr) return ERROR_REGISTRY_IO_FAILED;
    registry::KeyRef base;
    if (!baseKey(*s, hKey, base)) return ERROR_INVALID_HANDLE;
    // Deleting the key itself through an empty name is not what this call does.
    if (lpSubKey == nullptr || *lpSubKey == '\0') return ERROR_INVALID_PARAMETER;
    return errorFromRegistry(s->deleteKey(base, utf8FromAnsi(lpSubKey)));
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    registry::Store* s = win32::registryStore();
    if (s == nullptr) return ERROR_REGISTRY_IO_FAILED;
    registry::KeyRef key;
    if (!baseKey(*s, hKey, key)) return ERROR_INVALID_HANDLE;
    if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
    registry::Value value;
    const registry::Status status = s->queryValue(key, utf8FromAnsi(lpValueName ? lpValueName : ""), value);
    if (status != registry::Status::Success) return errorFromRegistry(status);
    const auto type = static_cast<DWORD>(value.type);
    std::string converted;
    const std::uint8_t* bytes = value.data.data();
    std::size_t size = value.data.size();
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        converted = win32::detail::ansiFromUtf16(value.data.data(), value.data.size());
        bytes = reinterpret_cast<const std::uint8_t*>(converted.data());
        size = converted.size();
    }
    if (lpType != nullptr) *lpType = type;
    if (lpcbData == nullptr) return ERROR_SUCCESS;
    const DWORD room = *lpcbData;
    *lpcbData = static_cast<DWORD>(size);
    if (lpData == nullptr) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;
    std::memcpy(lpData, bytes, size);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME) {
    if (lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
    registry::Store* s = win32::registryStore();
    if (s == nullptr) return ERROR_REGISTRY_IO_FAILED;
    registry::KeyRef key;
    if (!baseKey(*s, hKey, key)) return ERROR_INVALID_HANDLE;
    std::string name;
    const registry::Status status = s->enumKey(key, dwIndex, name);
    if (status != registry::Status::Success) return errorFromRegistry(status);
    // Names are stored as UTF-8; the ANSI answer is Latin-1, as the value texts are.
    std::string ansi;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            ansi += static_cast<char>(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < name.size()) {
            const unsigned unit = ((c & 0x1F) << 6) | (static_cast<unsigned char>(name[++i]) & 0x3F);
            ansi += unit < 0x100 ? static_cast<char>(unit) : '?';
        } else {
            while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
            ansi += '?';
        }
    }
    if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass != 0) {
        *lpClass = '\0';
        *lpcchClass = 0;
    }
    if (*lpcchName < ansi.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(lpName, ansi.c_str(), ansi.size() + 1);
    *lpcchName = static_cast<DWORD>(ansi.size());
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    registry::Store* s = win32::registryStore();
    if (s == nullptr) return ERROR_REGISTRY_IO_FAILED;
    registry::KeyRef base;
    if (!baseKey(*s, hKey, base)) return ERROR_INVALID_HANDLE;
    if (!classesRootWritable && underClassesRoot(*s, hKey, base)) return ERROR_ACCESS_DENIED;
    registry::KeyRef key;
    bool created = false;
    const registry::Status status = s->createKey(base, utf8FromAnsi(lpSubKey ? lpSubKey : ""), key, &created);
    if (status != registry::Status::Success) return errorFromRegistry(status);
    auto* open = new (std::nothrow) OpenKey{key, samDesired};
    if (open == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    {
        std::lock_guard lock(keysMutex);
        liveKeys.insert(open);
    }
    *phkResult = reinterpret_cast<HKEY>(open);
    if (lpdwDisposition != nullptr) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    registry::Store* s = win32::registryStore();
    if (s == nullptr) return ERROR_REGISTRY_IO_FAILED;
    registry::KeyRef key;
    if (!baseKey(*s, hKey, key)) return ERROR_INVALID_HANDLE;
    registry::Root root;
    if (!predefined(hKey, root)) {
        std::lock_guard lock(keysMutex);
        if ((reinterpret_cast<OpenKey*>(hKey)->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    }
    if (!classesRootWritable && underClassesRoot(*s, hKey, key)) return ERROR_ACCESS_DENIED;
    if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
    std::vector<std::uint8_t> data;
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ) {
        // ANSI in, UTF-16LE stored (Latin-1 maps one to one onto the first 256 code points).
        for (DWORD i = 0; i < cbData; ++i) {
            data.push_back(lpData[i]);
            data.push_back(0);
        }
    } else if (cbData != 0) {
        data.assign(lpData, lpData + cbData);
    }
    return errorFromRegistry(s->setValue(key, utf8FromAnsi(lpValueName ? lpValueName : ""),
                                         static_cast<registry::ValueType>(dwType), data));
}
