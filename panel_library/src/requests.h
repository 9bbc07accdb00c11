#pragma once
// One control property request on a board's handle: the KSPROPERTY header of the control set
// with its tail, sent synchronously as IOCTL_KS_PROPERTY.

#include <cstdint>

namespace kestrelpnl {

// The request's outcome: true when the driver completed it with success.
bool GetProperty(std::int32_t device, std::uint32_t id, void* data, std::uint32_t bytes);
bool SetProperty(std::int32_t device, std::uint32_t id, const void* data, std::uint32_t bytes);
// A channel GET: 40 input bytes, the channel as int32 at byte 24.
bool GetChannelProperty(std::int32_t device, std::uint32_t id, std::int32_t channel, void* data,
                        std::uint32_t bytes);

template <typename T>
bool SetValue(std::int32_t device, std::uint32_t id, const T& value)
{
    return SetProperty(device, id, &value, sizeof(T));
}

}  // namespace kestrelpnl
