// RegisterDeviceNotificationA: the registrations a window made, kept until it unregisters or is
// destroyed.
#include "window_state.h"

#include <win32ui/host.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Records which windows asked for device interface events. RegisterDeviceNotificationA checks the
// request, adds an entry under registrationMutex and returns a counter value as its handle.
// UnregisterDeviceNotification finds the entry by that handle, and deviceNotifications hands out
// copies, so its caller works without the lock.
struct Registration {
    HDEVNOTIFY handle;
    kt::win32ui::DeviceNotification what;
};

std::mutex registrationMutex;
std::vector<Registration>& registrations() {
    static std::vector<Registration> r;
    return r;
}
// Moves on by 4 under registrationMutex for each registration. The value is a key to compare, not
// a pointer to follow.
ULONG_PTR nextRegistration = 0xDE7E0000;

}  // namespace

HDEVNOTIFY WINAPI RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND hwnd = static_cast<HWND>(recipient);
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DEV_BROADCAST_DEVICEINTERFACE_A header{};
    // Copies just the fixed part; the name behind it varies in length and is not used.
    if (filter) std::memcpy(&header, filter, offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name));
    if (!filter || header.dbcc_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) ||
        header.dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::lock_guard lock(registrationMutex);
    nextRegistration += 4;
    auto* handle = reinterpret_cast<HDEVNOTIFY>(nextRegistration);
    registrations().push_back({handle, {hwnd, header.dbcc_classguid}});
    return handle;
}

BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY handle) {
    std::lock_guard lock(registrationMutex);
    auto& all = registrations();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Registration& r) { return r.handle == handle; });
    if (found == all.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    all.erase(found);
    return TRUE;
}

namespace kt::win32ui {

std::vector<DeviceNotification> deviceNotifications() {
    std::lock_guard lock(registrationMutex);
    std::vector<DeviceNotification> live;
    // Entries of destroyed windows are left out of the result but stay in the list until they are
    // unregistered.
    for (const Registration& r : registrations())
        if (IsWindow(r.what.window)) live.push_back(r.what);
    return live;
}

}  // namespace kt::win32ui
