// Property requests on the board handles. Requests are never overlapped: each call waits for
// its request. The data buffer is the caller's; a failed request leaves it as it was only in the
// sense that the driver writes nothing on failure.
#include "requests.h"

#include <windows.h>

#include <cstring>

#include "library_state.h"
#include "protocol/control_layouts.h"

namespace kestrelpnl {
namespace {

bool Send(std::int32_t device, void* input, std::uint32_t inputBytes, void* data, std::uint32_t bytes)
{
    DWORD returned = 0;
    return DeviceIoControl(state().devices[static_cast<std::size_t>(device)], protocol::kIoctlKsProperty, input,
                           inputBytes, data, bytes, &returned, nullptr) != FALSE;
}

}  // namespace

bool GetProperty(std::int32_t device, std::uint32_t id, void* data, std::uint32_t bytes)
{
    protocol::CONTROL_REQUEST request{protocol::ControlPropertySet, id, protocol::kPropertyGet, 0, 0};
    return Send(device, &request, sizeof request, data, bytes);
}

bool SetProperty(std::int32_t device, std::uint32_t id, const void* data, std::uint32_t bytes)
{
    protocol::CONTROL_REQUEST request{protocol::ControlPropertySet, id, protocol::kPropertySet, 0, 0};
    // The driver may read the data buffer only; a copy keeps the caller's const promise.
    unsigned char copy[protocol::kBassManagementBytes];
    if (bytes > sizeof copy)
        return false;
    std::memcpy(copy, data, bytes);
    return Send(device, &request, sizeof request, copy, bytes);
}

bool GetChannelProperty(std::int32_t device, std::uint32_t id, std::int32_t channel, void* data, std::uint32_t bytes)
{
    unsigned char input[protocol::kChannelGetInputBytes] = {};
    const protocol::CONTROL_REQUEST request{protocol::ControlPropertySet, id, protocol::kPropertyGet,
                                            static_cast<std::uint32_t>(channel), 0};
    std::memcpy(input, &request, sizeof request);
    return Send(device, input, sizeof input, data, bytes);
}

}  // namespace kestrelpnl
