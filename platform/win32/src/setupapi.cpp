// SetupAPI device-interface enumeration: a device-information set is a snapshot of the
// interfaces of one class, taken from the machine connection.
#include <setupapi.h>

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "handle_table.h"
#include "setupapi_devices.h"

using namespace win32::detail;

namespace {

struct DeviceInfoSet {
    GUID classGuid;
    std::vector<win32::InterfaceRecord> interfaces;
};

std::mutex setsMutex;
std::unordered_set<DeviceInfoSet*> liveSets;

DeviceInfoSet* findSet(HDEVINFO set) {
    std::lock_guard lock(setsMutex);
    auto* candidate = static_cast<DeviceInfoSet*>(set);
    return liveSets.count(candidate) != 0 ? candidate : nullptr;
}

}  // namespace

bool win32::detail::isLiveDeviceInfoSet(HDEVINFO set) { return findSet(set) != nullptr; }

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
    if (ClassGuid == nullptr || (Flags & DIGCF_DEVICEINTERFACE) == 0 || (Flags & DIGCF_ALLCLASSES) != 0 ||
        Enumerator != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Absent devices are known from the registry alone; present ones only from the machine.
    const bool presentOnly = (Flags & DIGCF_PRESENT) != 0;
    win32::Connection* connection = presentOnly ? requireConnection() : win32::connection();
    if (presentOnly && connection == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    auto* set = new (std::nothrow) DeviceInfoSet{*ClassGuid, {}};
    if (set == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    win32::InterfaceClass wanted;
    std::memcpy(&wanted, ClassGuid, sizeof(wanted));
    if (connection != nullptr) {
        for (auto& record : connection->interfaces(wanted)) {
            if (record.enabled || !presentOnly) {
                set->interfaces.push_back(std::move(record));
            }
        }
    }
    if (!presentOnly) {
        appendRegisteredInterfaces(*ClassGuid, set->interfaces);
    }
    std::lock_guard lock(setsMutex);
    liveSets.insert(set);
    return set;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA, const GUID* InterfaceClassGuid,
                                        DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    auto* set = findSet(DeviceInfoSet);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr ||
        DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Members are counted among the interfaces of the class asked for.
    DWORD seen = 0;
    for (std::size_t i = 0; i < set->interfaces.size(); ++i) {
        if (std::memcmp(&set->interfaces[i].classGuid, InterfaceClassGuid, sizeof(GUID)) != 0) {
            continue;
        }
        if (seen++ == MemberIndex) {
            std::memcpy(&DeviceInterfaceData->InterfaceClassGuid, &set->interfaces[i].classGuid, sizeof(GUID));
            DeviceInterfaceData->Flags = set->interfaces[i].enabled ? SPINT_ACTIVE : 0;
            DeviceInterfaceData->Reserved = i + 1;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData) {
    auto* set = findSet(DeviceInfoSet);
    if (set == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DeviceInterfaceData == nullptr || DeviceInterfaceData->Reserved == 0 ||
        DeviceInterfaceData->Reserved > set->interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& path = set->interfaces[DeviceInterfaceData->Reserved - 1].path;
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (RequiredSize != nullptr) {
        *RequiredSize = needed;
    }
    if (DeviceInterfaceDetailData == nullptr) {
        SetLastError(DeviceInterfaceDetailDataSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailDataSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!fillDeviceInfo(path, DeviceInfoData)) {
        return FALSE;
    }
    std::memcpy(DeviceInterfaceDetailData->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSetHandle) {
    std::lock_guard lock(setsMutex);
    auto* set = static_cast<DeviceInfoSet*>(DeviceInfoSetHandle);
    if (liveSets.erase(set) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete set;
    return TRUE;
}
