// Discovery of the boards, start-up and shut-down of change notification, and the notification
// thread. Runs on the client's thread, except a re-discovery that a callback started: that one
// runs on the notification thread itself, which cannot wait for its own end. It keeps the thread
// and its four events and only replaces the board handles, enabling the change event again on
// each new handle; the thread goes on waiting once the callback returns.
#include <windows.h>
#include <setupapi.h>

#include <cstring>
#include <vector>

#include "library_state.h"
#include "protocol/control_layouts.h"

namespace kestrelpnl {
namespace {

// KSCATEGORY_TOPOLOGY: the class under which each board's control filter registers its interface.
constexpr GUID kTopologyCategory = {0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};
constexpr char kEnableFailedText[] = "Register device change events failed!!!\n";

thread_local bool onNotificationThread = false;

DWORD WINAPI NotificationThread(LPVOID parameter)
{
    const std::uint32_t generation = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parameter));
    onNotificationThread = true;
    LibraryState& s = state();
    auto current = [&] { return s.running.load() == 1 && s.threadGeneration.load() == generation; };
    do {
        WaitForMultipleObjects(DEP_MAX_DEVICES, s.changeEvents.data(), FALSE, INFINITE);
        // The function first, then its context, as registration writes them.
        DEP_CALLBACK callback = s.callback.load();
        void* context = s.context.load();
        if (callback != nullptr && current())
            callback(context);
    } while (current());
    return 0;
}

std::vector<std::string> ControlFilterPaths()
{
    std::vector<std::string> found;
    HDEVINFO set = SetupDiGetClassDevsA(&kTopologyCategory, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return found;
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kTopologyCategory, index, &item); ++index) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &item, nullptr, 0, &required, nullptr);
        if (required <= offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath))
            continue;
        std::vector<char> buffer(required);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &item, detail, required, nullptr, nullptr))
            continue;
        const std::string path(detail->DevicePath);
        // Case-sensitive: the control filter's reference string is registered in lower case.
        if (path.find(protocol::kControlFilterPathTag) != std::string::npos && found.size() < DEP_MAX_DEVICES)
            found.push_back(path);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

void CloseDeviceHandles()
{
    LibraryState& s = state();
    for (HANDLE& device : s.devices) {
        if (device != INVALID_HANDLE_VALUE && device != nullptr)
            CloseHandle(device);
        device = INVALID_HANDLE_VALUE;
    }
    for (std::string& path : s.paths)
        path.clear();
    s.deviceCount = 0;
}

void OpenAndEnable()
{
    LibraryState& s = state();
    const std::vector<std::string> found = ControlFilterPaths();
    s.deviceCount = static_cast<std::int32_t>(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        s.paths[i] = found[i];
        // A failed open leaves INVALID_HANDLE_VALUE: every request on the device then fails.
        s.devices[i] = CreateFileA(found[i].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
}

void EnableChangeEvents()
{
    LibraryState& s = state();
    for (std::int32_t i = 0; i < s.deviceCount; ++i) {
        protocol::CONTROL_EVENT_REQUEST request{protocol::ControlPropertySet, protocol::SettingsChanged,
                                                protocol::kEventEnable};
        protocol::EVENT_HANDLE_DATA<ULONG_PTR> data{
            protocol::kNotifyEventHandle, reinterpret_cast<ULONG_PTR>(s.changeEvents[static_cast<std::size_t>(i)]), {0, 0}};
        DWORD returned = 0;
        if (!DeviceIoControl(s.devices[static_cast<std::size_t>(i)], protocol::kIoctlKsEnableEvent, &request,
                             sizeof request, &data, sizeof data, &returned, nullptr))
            OutputDebugStringA(kEnableFailedText);
    }
}

void StartNotifications()
{
    LibraryState& s = state();
    for (HANDLE& event : s.changeEvents)
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EnableChangeEvents();
    s.running = 1;
    const std::uint32_t generation = s.threadGeneration.fetch_add(1) + 1;
    s.thread = CreateThread(nullptr, 0, NotificationThread, reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(generation)),
                            0, nullptr);
}

// Stops the thread and releases the events. From the thread itself (its callback closed the
// last open) there is no waiting: the thread ends when the callback returns.
void StopNotifications()
{
    LibraryState& s = state();
    if (s.thread == nullptr)
        return;
    s.running = 0;
    if (!onNotificationThread) {
        SetEvent(s.changeEvents[0]);
        WaitForSingleObject(s.thread, INFINITE);
    }
    CloseHandle(s.thread);
    s.thread = nullptr;
    for (HANDLE& event : s.changeEvents) {
        if (event != nullptr)
            CloseHandle(event);
        event = nullptr;
    }
}

}  // namespace

LibraryState& state()
{
    static LibraryState instance;
    return instance;
}

void Discover()
{
    StopNotifications();
    CloseDeviceHandles();
    OpenAndEnable();
    if (state().deviceCount != 0)
        StartNotifications();
}

void Shutdown()
{
    StopNotifications();
    CloseDeviceHandles();
}

void Rediscover()
{
    LibraryState& s = state();
    if (onNotificationThread && s.thread != nullptr && s.running.load() == 1) {
        CloseDeviceHandles();
        OpenAndEnable();
        EnableChangeEvents();
        return;
    }
    Discover();
}

// The library is loaded with nothing open; the handle slots are cleared on process attach.
__attribute__((constructor)) static void OnProcessAttach()
{
    for (HANDLE& device : state().devices)
        device = INVALID_HANDLE_VALUE;
}

}  // namespace kestrelpnl
