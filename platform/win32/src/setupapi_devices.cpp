// Device nodes behind SetupAPI: interfaces of absent devices come from the registry layout the
// kernel writes (HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses), device properties from
// the device key (Enum\<instance>), and removal goes to the machine and then to the registry.
#include "setupapi_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "registry/store.h"
#include "registry_text.h"
#include "win32/registry_binding.h"
#include "windows_paths.h"

using namespace win32::detail;

namespace {

constexpr const char* kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kDeviceClassesRoot = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
constexpr const char* kClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class\\";

// Device instance numbers (DevInst) of this process: one per instance path, never reused.
std::mutex instancesMutex;
std::vector<std::string> instances;

DWORD devInstOf(const std::string& instance) {
    std::lock_guard lock(instancesMutex);
    for (std::size_t i = 0; i < instances.size(); ++i)
        if (sameNameIgnoringCase(instances[i], instance)) return static_cast<DWORD>(i + 1);
    instances.push_back(instance);
    return static_cast<DWORD>(instances.size());
}

bool instanceOf(DWORD devInst, std::string& instance) {
    std::lock_guard lock(instancesMutex);
    if (devInst == 0 || devInst > instances.size()) return false;
    instance = instances[devInst - 1];
    return true;
}

std::string guidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool stringValue(registry::Store& store, registry::KeyRef key, const char* name, std::string& text) {
    registry::Value value;
    if (store.queryValue(key, name, value) != registry::Status::Success) return false;
    text = ansiFromUtf16(value.data.data(), value.data.size());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return true;
}

}  // namespace

namespace win32::detail {

std::string instanceOfInterfacePath(const std::string& path) {
    if (path.size() < 4 || path.compare(0, 4, "\\\\?\\") != 0) return {};
    const std::size_t end = path.find("#{", 4);
    if (end == std::string::npos) return {};
    std::string instance = path.substr(4, end - 4);
    std::replace(instance.begin(), instance.end(), '#', '\\');
    return instance;
}

void appendRegisteredInterfaces(const GUID& classGuid, std::vector<win32::InterfaceRecord>& interfaces) {
    registry::Store* store = win32::registryStore();
    if (store == nullptr) return;
    registry::KeyRef classKey;
    if (store->openKey(registry::Root::LocalMachine, std::string(kDeviceClassesRoot) + "\\" + guidText(classGuid),
                       classKey) != registry::Status::Success)
        return;
    std::vector<registry::Subkey> devices;
    store->listSubkeys(classKey, devices);
    for (const auto& device : devices) {
        std::vector<registry::Subkey> references;
        store->listSubkeys(device.key, references);
        for (const auto& reference : references) {
            std::string link;
            if (reference.name.empty() || reference.name[0] != '#' ||
                !stringValue(*store, reference.key, "SymbolicLink", link))
                continue;
            link = lowerAscii(link);
            const bool listed = std::any_of(interfaces.begin(), interfaces.end(), [&](const auto& record) {
                return sameNameIgnoringCase(record.path, link);
            });
            if (listed) continue;
            win32::InterfaceRecord record;
            record.path = link;
            std::memcpy(&record.classGuid, &classGuid, sizeof(GUID));
            record.enabled = false;
            interfaces.push_back(std::move(record));
        }
    }
}

bool fillDeviceInfo(const std::string& interfacePath, PSP_DEVINFO_DATA info) {
    if (info == nullptr) return true;
    if (info->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return false;
    }
    const std::string instance = instanceOfInterfacePath(interfacePath);
    std::memset(&info->ClassGuid, 0, sizeof info->ClassGuid);
    info->DevInst = instance.empty() ? 0 : devInstOf(instance);
    info->Reserved = info->DevInst;
    return true;
}

}  // namespace win32::detail

namespace {

const char* propertyValueName(DWORD property, DWORD& type) {
    type = REG_SZ;
    switch (property) {
    case SPDRP_DEVICEDESC: return "DeviceDesc";
    case SPDRP_HARDWAREID: type = REG_MULTI_SZ; return "HardwareID";
    case SPDRP_COMPATIBLEIDS: type = REG_MULTI_SZ; return "CompatibleIDs";
    case SPDRP_SERVICE: return "Service";
    case SPDRP_CLASSGUID: return "ClassGUID";
    case SPDRP_DRIVER: return "Driver";
    default: return nullptr;
    }
}

BOOL failWith(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The device of an information record, when its node still exists.
bool deviceOf(HDEVINFO set, PSP_DEVINFO_DATA info, std::string& instance) {
    if (!isLiveDeviceInfoSet(set)) return failWith(ERROR_INVALID_HANDLE);
    if (info == nullptr || info->cbSize != sizeof(SP_DEVINFO_DATA) || !instanceOf(info->DevInst, instance))
        return failWith(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize) {
    std::string instance;
    if (!deviceOf(DeviceInfoSet, DeviceInfoData, instance)) return FALSE;
    DWORD type = 0;
    const char* name = propertyValueName(Property, type);
    if (name == nullptr) return failWith(ERROR_INVALID_REG_PROPERTY);
    registry::Store* store = win32::registryStore();
    if (store == nullptr) return failWith(ERROR_REGISTRY_IO_FAILED);
    registry::KeyRef key;
    if (store->openKey(registry::Root::LocalMachine, kEnumRoot + utf8FromAnsi(instance), key) != registry::Status::Success)
        return failWith(ERROR_NO_SUCH_DEVINST);
    registry::Value value;
    if (store->queryValue(key, name, value) != registry::Status::Success) return failWith(ERROR_INVALID_DATA);
    const std::string text = ansiFromUtf16(value.data.data(), value.data.size());
    const auto size = static_cast<DWORD>(text.size());
    if (PropertyRegDataType != nullptr) *PropertyRegDataType = type;
    if (RequiredSize != nullptr) *RequiredSize = size;
    if (PropertyBuffer == nullptr || PropertyBufferSize < size) {
        return failWith(PropertyBuffer == nullptr && PropertyBufferSize != 0 ? ERROR_INVALID_PARAMETER
                                                                             : ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(PropertyBuffer, text.data(), size);
    return TRUE;
}

BOOL WINAPI SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
    std::string instance;
    if (!deviceOf(DeviceInfoSet, DeviceInfoData, instance)) return FALSE;
    registry::Store* store = win32::registryStore();
    if (store == nullptr) return failWith(ERROR_REGISTRY_IO_FAILED);
    const std::string enumPath = kEnumRoot + utf8FromAnsi(instance);
    registry::KeyRef deviceKey;
    if (store->openKey(registry::Root::LocalMachine, enumPath, deviceKey) != registry::Status::Success)
        return failWith(ERROR_NO_SUCH_DEVINST);
    std::string driverKey;
    const bool hasDriver = stringValue(*store, deviceKey, "Driver", driverKey) && !driverKey.empty();

    // A present device is removed by the machine first (an absent one has nothing to stop).
    if (win32::Connection* connection = win32::connection()) (void)connection->removeDevice(instance);

    const registry::Status status = store->transaction([&] {
        registry::KeyRef classes;
        if (store->openKey(registry::Root::LocalMachine, kDeviceClassesRoot, classes) == registry::Status::Success) {
            std::vector<registry::Subkey> classKeys;
            store->listSubkeys(classes, classKeys);
            for (const auto& classKey : classKeys) {
                std::vector<registry::Subkey> devices;
                store->listSubkeys(classKey.key, devices);
                for (const auto& device : devices) {
                    std::string owner;
                    if (stringValue(*store, device.key, "DeviceInstance", owner) && sameNameIgnoringCase(owner, instance)) {
                        const registry::Status deleted = store->deleteTree(classKey.key, device.name);
                        if (deleted != registry::Status::Success) return deleted;
                    }
                }
            }
        }
        if (hasDriver) {
            const registry::Status deleted =
                store->deleteTree(store->rootKey(registry::Root::LocalMachine), kClassRoot + utf8FromAnsi(driverKey));
            if (deleted != registry::Status::Success && deleted != registry::Status::NotFound) return deleted;
        }
        const registry::Status deleted = store->deleteTree(store->rootKey(registry::Root::LocalMachine), enumPath);
        if (deleted != registry::Status::Success) return deleted;
        // The hardware-id key above the instance goes with its last instance.
        const std::string parent = enumPath.substr(0, enumPath.rfind('\\'));
        registry::KeyRef parentKey;
        std::vector<registry::Subkey> siblings;
        if (store->openKey(registry::Root::LocalMachine, parent, parentKey) == registry::Status::Success &&
            store->listSubkeys(parentKey, siblings) == registry::Status::Success && siblings.empty())
            return store->deleteTree(store->rootKey(registry::Root::LocalMachine), parent);
        return registry::Status::Success;
    });
    if (status != registry::Status::Success) return failWith(errorFromRegistry(status));
    return TRUE;
}
