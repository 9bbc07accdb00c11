// The exported level and pan functions: channel checks, the dB conversions, and the requests.
#include <cstring>

#include "conversions.h"
#include "kestrelpnl.h"
#include "library_state.h"
#include "protocol/control_layouts.h"
#include "requests.h"

using namespace kestrelpnl;

namespace {

constexpr std::int16_t kChannels = 10;
constexpr std::int16_t kMixerOutputChannels = 2;

// Only the low 16 bits of a channel count, as a signed value.
std::int16_t Channel16(int32_t channel) { return static_cast<std::int16_t>(channel); }

// Shared path of the level and pan setters. The device is checked before the channel, so a call
// with both wrong reports the device, and no request is sent until both pass.
DEP_ERR SetChannel(int32_t device, int32_t channel, std::int16_t lastChannel, std::uint32_t id,
                   std::int16_t value)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    // Since only the low half counts, 65537 is taken as channel 1, while 65536 becomes 0 and is
    // refused.
    const std::int16_t ch = Channel16(channel);
    if (ch < 1 || ch > lastChannel)
        return DEP_ERR_BAD_CHANNEL;
    const protocol::CHANNEL_VALUE data{static_cast<std::uint16_t>(ch), value};
    return SetValue(device, id, data) ? DEP_ERR_NONE : DEP_ERR_IO_FAILED;
}

// `limit` is the highest level in dB that is sent; a larger value is lowered to it without an
// error.
DEP_ERR SetLevel(int32_t device, int32_t channel, std::int16_t lastChannel, std::uint32_t id, float dB, float limit)
{
    // The channel is checked before the value is converted, but the conversion cannot fail.
    return SetChannel(device, channel, lastChannel, id, LevelFromDb(dB, limit));
}

// Writes *dB only on success, so after any error the caller's variable keeps its old value. A
// channel that is off reads as -128, not as the -144 of the meters.
DEP_ERR GetLevel(int32_t device, int32_t channel, std::int16_t lastChannel, std::uint32_t id, float* dB)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    const std::int16_t ch = Channel16(channel);
    if (ch < 1 || ch > lastChannel)
        return DEP_ERR_BAD_CHANNEL;
    // A null pointer is refused before the request, but after the index checks, whose errors take
    // priority.
    if (dB == nullptr)
        return DEP_ERR_BAD_VALUE;
    protocol::CHANNEL_VALUE data{};
    if (!GetChannelProperty(device, id, ch, &data, sizeof data))
        return DEP_ERR_IO_FAILED;
    *dB = FromFixed(data.Value);
    return DEP_ERR_NONE;
}

}  // namespace

extern "C" {

// Converter levels may go above 0 dB: a request for 200 is sent as 127, which is 32512 on the
// wire.
DEP_ERR depSetDACLevel(int32_t device, int32_t channel, float dB)
{
    return SetLevel(device, channel, kChannels, protocol::DacLevel, dB, kConverterLevelLimit);
}
DEP_ERR depSetADCLevel(int32_t device, int32_t channel, float dB)
{
    return SetLevel(device, channel, kChannels, protocol::AdcLevel, dB, kConverterLevelLimit);
}
// Mixer levels can only attenuate: a request for +6 dB is sent as 0 dB and still returns success.
DEP_ERR depSetInputMixerLevel(int32_t device, int32_t channel, float dB)
{
    return SetLevel(device, channel, kChannels, protocol::InputMixerLevel, dB, kMixerLevelLimit);
}
DEP_ERR depSetSWReturnMixerLevel(int32_t device, int32_t channel, float dB)
{
    return SetLevel(device, channel, kChannels, protocol::SwReturnMixerLevel, dB, kMixerLevelLimit);
}
// The mixer output has a single pair, so channel 3 is already out of range here.
DEP_ERR depSetMixerOutputLevel(int32_t device, int32_t channel, float dB)
{
    return SetLevel(device, channel, kMixerOutputChannels, protocol::MixerOutputLevel, dB, kMixerLevelLimit);
}
// A pan outside the range is no error; it is sent as the nearest end position.
DEP_ERR depSetInputMixerPan(int32_t device, int32_t channel, float pan)
{
    return SetChannel(device, channel, kChannels, protocol::InputMixerPan, PanFromValue(pan));
}
DEP_ERR depSetSWReturnMixerPan(int32_t device, int32_t channel, float pan)
{
    return SetChannel(device, channel, kChannels, protocol::SwReturnMixerPan, PanFromValue(pan));
}

DEP_ERR depGetDACLevel(int32_t device, int32_t channel, float* dB)
{
    return GetLevel(device, channel, kChannels, protocol::DacLevel, dB);
}
DEP_ERR depGetADCLevel(int32_t device, int32_t channel, float* dB)
{
    return GetLevel(device, channel, kChannels, protocol::AdcLevel, dB);
}
DEP_ERR depGetInputMixerLevel(int32_t device, int32_t channel, float* dB)
{
    return GetLevel(device, channel, kChannels, protocol::InputMixerLevel, dB);
}
DEP_ERR depGetSWReturnMixerLevel(int32_t device, int32_t channel, float* dB)
{
    return GetLevel(device, channel, kChannels, protocol::SwReturnMixerLevel, dB);
}
// Uses the same two-channel limit as its setter.
DEP_ERR depGetMixerOutputLevel(int32_t device, int32_t channel, float* dB)
{
    return GetLevel(device, channel, kMixerOutputChannels, protocol::MixerOutputLevel, dB);
}

// The source is checked before the output, so a call with both wrong reports the source.
DEP_ERR depSetOutputSource(int32_t device, int32_t output, int32_t source)
{
    constexpr std::int16_t kLastSource = 7;
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    // Only the low 16 bits of the source count, whereas the output number is compared at full
    // width: 65537 passes as source 1 but is refused as an output.
    const std::int16_t src = static_cast<std::int16_t>(source);
    if (src < 0 || src > kLastSource)
        return DEP_ERR_BAD_SOURCE;
    if (output < 1 || output > kChannels)
        return DEP_ERR_BAD_OUTPUT;
    // The last field is 1 for any source except 0. Routing source 5 to output 3 sends 5, 3, 1;
    // source 0 sends 0, 3, 0.
    const protocol::OUTPUT_SOURCE data{static_cast<std::uint32_t>(src), static_cast<std::uint32_t>(output),
                                       src != 0 ? 1u : 0u};
    return SetValue(device, protocol::OutputSource, data) ? DEP_ERR_NONE : DEP_ERR_IO_FAILED;
}

}  // extern "C"
