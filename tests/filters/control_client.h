#pragma once
// A user-mode client of the control protocol, written as the panel library and the ASIO driver
// talk to a board: SetupAPI finds the KSCATEGORY_TOPOLOGY interfaces whose path holds the
// control filter's GUID, CreateFileA opens one, DeviceIoControl carries every request.

#include <windows.h>
#include <setupapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/control_layouts.h"

namespace filters_test {

inline constexpr GUID kTopologyCategory = {0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};

// Interface paths of a class, in enumeration order, as SetupAPI hands them out.
inline std::vector<std::string> InterfacePaths(const GUID& category)
{
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &category, index, &data); ++index) {
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        std::vector<char> buffer(required);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
            paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// The control filters of every board, in board order.
inline std::vector<std::string> ControlFilterPaths()
{
    std::vector<std::string> result;
    for (const std::string& path : InterfacePaths(kTopologyCategory)) {
        if (path.find(protocol::kControlFilterPathTag) != std::string::npos)
            result.push_back(path);
    }
    return result;
}

// The outcome of one request: the Win32 error (0 on success) and the bytes returned.
struct Reply {
    DWORD error = 0;
    DWORD bytes = 0;
    bool ok() const { return error == ERROR_SUCCESS; }
};

class ControlClient {
public:
    explicit ControlClient(const std::string& path)
    {
        handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    }
    ~ControlClient()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }

    // Any request: the header with its tail (inputBytes of it are sent) and a data buffer.
    Reply request(std::uint32_t id, std::uint32_t flags, std::uint32_t argument, DWORD inputBytes, void* data,
                  DWORD dataBytes)
    {
        std::vector<unsigned char> input(inputBytes > sizeof(protocol::CONTROL_REQUEST) ? inputBytes
                                                                                        : sizeof(protocol::CONTROL_REQUEST));
        protocol::CONTROL_REQUEST header{protocol::ControlPropertySet, id, flags, argument, 0};
        std::memcpy(input.data(), &header, sizeof(header) < inputBytes ? sizeof(header) : inputBytes);
        Reply reply;
        if (!DeviceIoControl(handle_, protocol::kIoctlKsProperty, inputBytes != 0 ? input.data() : nullptr, inputBytes,
                             data, dataBytes, &reply.bytes, nullptr))
            reply.error = GetLastError();
        return reply;
    }

    // A GET as the clients send it (40 input bytes for channel GETs, 32 otherwise).
    Reply get(std::uint32_t id, void* data, DWORD dataBytes, std::uint32_t argument = 0, DWORD inputBytes = 32)
    {
        return request(id, protocol::kPropertyGet, argument, inputBytes, data, dataBytes);
    }
    template <typename T>
    Reply get(std::uint32_t id, T& value, std::uint32_t argument = 0, DWORD inputBytes = 32)
    {
        return get(id, &value, sizeof(T), argument, inputBytes);
    }
    Reply set(std::uint32_t id, const void* data, DWORD dataBytes)
    {
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                        static_cast<const unsigned char*>(data) + dataBytes);
        return request(id, protocol::kPropertySet, 0, 32, copy.data(), dataBytes);
    }
    template <typename T>
    Reply set(std::uint32_t id, const T& value)
    {
        return set(id, &value, sizeof(T));
    }
    Reply setValue(std::uint32_t id, std::int32_t value) { return set(id, value); }
    std::uint32_t value(std::uint32_t id)
    {
        std::uint32_t result = 0xDEADBEEF;
        get(id, result);
        return result;
    }

    // Enables SettingsChanged with a Win32 event of this process.
    Reply enableSettingsChanged(HANDLE event)
    {
        protocol::CONTROL_EVENT_REQUEST request{protocol::ControlPropertySet, protocol::SettingsChanged,
                                                protocol::kEventEnable};
        protocol::EVENT_HANDLE_DATA<ULONG_PTR> data{protocol::kNotifyEventHandle, reinterpret_cast<ULONG_PTR>(event),
                                                    {0, 0}};
        Reply reply;
        if (!DeviceIoControl(handle_, protocol::kIoctlKsEnableEvent, &request, sizeof(request), &data, sizeof(data),
                             &reply.bytes, nullptr))
            reply.error = GetLastError();
        return reply;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Whether an event is signalled now (auto-reset events are reset by the check).
inline bool IsSignalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

}  // namespace filters_test
