// Finding a class's in-process server in the registry: the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "guid_text.h"
#include "inproc_servers.h"
#include "registry/text.h"
#include "registry/value_codec.h"
#include "registry_binding_internal.h"

namespace com {
namespace {

// Class registrations as HKEY_LOCAL_MACHINE paths. The 32-bit view of 64-bit Windows is read
// where the package's installation writes it and its uninstaller removes it,
// SOFTWARE\Wow6432Node\Classes\CLSID (on Windows the same key as HKCR\WOW6432Node\CLSID).
constexpr std::string_view kClassesKey = "SOFTWARE\\Classes\\CLSID";
constexpr std::string_view kWow64ClassesKey = "SOFTWARE\\Wow6432Node\\Classes\\CLSID";
constexpr std::string_view kInprocServerKey = "InprocServer32";

// %NAME% replaced by the environment variable; an unknown name or a lone % stays as written,
// as ExpandEnvironmentStrings leaves it.
std::string expandEnvironment(const std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        if (open == std::string::npos) break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(text, i, open - i);
        const std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr) {
            out += value;
        } else {
            out.append(text, open, close - open + 1);
        }
        i = close + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

HRESULT readServerPath(registry::Store& store, registry::KeyRef classKey, std::string& path) {
    registry::KeyRef serverKey;
    registry::Status status = store.openKey(classKey, kInprocServerKey, serverKey);
    if (status == registry::Status::NotFound) return REGDB_E_CLASSNOTREG;
    if (status != registry::Status::Success) return REGDB_E_READREGDB;
    registry::Value value;
    status = store.queryValue(serverKey, "", value);
    if (status == registry::Status::NotFound) return REGDB_E_CLASSNOTREG;
    if (status != registry::Status::Success) return REGDB_E_READREGDB;
    if (value.type != registry::ValueType::String && value.type != registry::ValueType::ExpandString)
        return REGDB_E_INVALIDVALUE;
    std::optional<std::string> text = registry::readString(value);
    if (!text) return REGDB_E_INVALIDVALUE;
    path = value.type == registry::ValueType::ExpandString ? expandEnvironment(*text) : *text;
    return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

}  // namespace

HRESULT findInprocServer(REFCLSID rclsid, std::string& path) {
    std::shared_ptr<registry::Store> store = registryStore();
    if (!store) return REGDB_E_READREGDB;
    const std::optional<std::string> clsidText = registry::utf16ToUtf8(formatGuid(rclsid));
    if (!clsidText) return E_UNEXPECTED;

    // A 32-bit process takes the class from the 32-bit view when it is registered there; the
    // plain key serves a registry without that view (32-bit Windows).
    std::vector<std::string_view> views;
    if constexpr (sizeof(void*) == 4) views.push_back(kWow64ClassesKey);
    views.push_back(kClassesKey);

    for (std::string_view view : views) {
        registry::KeyRef classKey;
        const std::string classPath = std::string(view) + "\\" + *clsidText;
        const registry::Status status = store->openKey(registry::Root::LocalMachine, classPath, classKey);
        if (status == registry::Status::NotFound) continue;
        if (status != registry::Status::Success) return REGDB_E_READREGDB;
        return readServerPath(*store, classKey, path);
    }
    return REGDB_E_CLASSNOTREG;
}

}  // namespace com
