/*
 * Translates between the client's float records and the driver's 16-bit fixed-point values, and
 * pins down the record layouts that both sides rely on. Setters pass through the level and pan
 * conversions, which bring every float, NaN included, into the 16-bit range before the cast. A
 * settings read goes the other way: the raw block is copied into a typed structure and spread
 * field by field over DEVICE_DATA, while a failed read gets a fixed set of defaults. The functions
 * keep no state and need no order of calls.
 */
#include "conversions.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include <windows.h>

#include "protocol/control_protocol.h"
#include "protocol/control_layouts.h"

namespace kestrelpnl {
namespace {

constexpr float kLowestLevel = -127.0f;  // below it a level is off
constexpr float kPanLimit = 127.0f;
// The two end positions are not the scaled values: 127 x 256 would be 32512. Read back through
// FromFixed they come out as about 127.99 and -128, slightly outside the range a client passes in.
constexpr std::int16_t kPanFullLeft = 32766;
constexpr std::int16_t kPanFullRight = -32768;
constexpr float kFixedScale = 256.0f;
constexpr float kMeterFullScale = 32768.0f;

// The DEVICE_DATA layout is a file format (settings files store it), fixed byte for byte.
static_assert(sizeof(DEVICE_DATA) == 348);
// Each array of ten floats takes 40 bytes, hence the steps of 40 up to the two mixer output levels
// at 240.
static_assert(offsetof(DEVICE_DATA, dacLevel) == 40);
static_assert(offsetof(DEVICE_DATA, inputMixerLevel) == 80);
static_assert(offsetof(DEVICE_DATA, inputMixerPan) == 120);
static_assert(offsetof(DEVICE_DATA, swReturnMixerLevel) == 160);
static_assert(offsetof(DEVICE_DATA, swReturnMixerPan) == 200);
static_assert(offsetof(DEVICE_DATA, mixerOutputLevel) == 240);
static_assert(offsetof(DEVICE_DATA, outputSource) == 248);
// Ten 16-bit sources from 248 end at 268. The sync source takes two bytes more, and the reserved
// pair brings sampleRate to the four-byte boundary at 272.
static_assert(offsetof(DEVICE_DATA, syncSource) == 268);
static_assert(offsetof(DEVICE_DATA, sampleRate) == 272);
static_assert(offsetof(DEVICE_DATA, bufferSize) == 276);
static_assert(offsetof(DEVICE_DATA, soloLo) == 280 && offsetof(DEVICE_DATA, soloHi) == 284);
static_assert(offsetof(DEVICE_DATA, muteLo) == 288 && offsetof(DEVICE_DATA, linkLo) == 296);
static_assert(offsetof(DEVICE_DATA, combinedMaskLo) == 304 && offsetof(DEVICE_DATA, combinedMaskHi) == 308);
static_assert(offsetof(DEVICE_DATA, clockStatus) == 312 && offsetof(DEVICE_DATA, outDim) == 316);
static_assert(offsetof(DEVICE_DATA, outMute) == 320 && offsetof(DEVICE_DATA, asioDmDisable) == 324);
// Five bytes from 328 end at 333; the three reserved bytes carry the record on to 336.
static_assert(offsetof(DEVICE_DATA, spdifSettings) == 328 && sizeof(SPDIF_SETTINGS) == 5);
static_assert(offsetof(DEVICE_DATA, inputInversion) == 336 && offsetof(DEVICE_DATA, spdifSource) == 340);
static_assert(offsetof(DEVICE_DATA, channel910Source) == 344);
// These records are copied whole with memcpy between the client's and the protocol's types, so a
// size that differs on one side must stop the build.
static_assert(sizeof(HWDETAILSTRUCT) == sizeof(protocol::DEVICE_INFO));
static_assert(sizeof(DRIVER_VERSION_INFO) == sizeof(protocol::DRIVER_AND_FIRMWARE_VERSION));
static_assert(sizeof(SPDIF_SETTINGS) == sizeof(protocol::SPDIF_SETTINGS_DATA));

// N comes from the source array alone. The caller must supply room for N floats in `out`, as
// nothing here checks it. Pans go through it too, having the same scale.
template <std::size_t N>
void Levels(const std::int16_t (&fixed)[N], float* out)
{
    for (std::size_t i = 0; i < N; ++i)
        out[i] = FromFixed(fixed[i]);
}

}  // namespace

std::int16_t LevelFromDb(float dB, float upperLimit)
{
    // NaN needs its own test: every comparison with it is false, so it would pass both limits and
    // reach the integer cast, where the result is undefined. Exactly -127 dB is still a level,
    // -32512, and stays distinct from off.
    if (std::isnan(dB) || dB < kLowestLevel)
        return protocol::kLevelOff;
    const float clamped = dB > upperLimit ? upperLimit : dB;
    // With a limit of 127 the product is at most 32512, which fits. Truncation loses up to 1/256
    // dB: -6.3 becomes -1612, which reads back as -6.296875.
    return static_cast<std::int16_t>(std::trunc(clamped * kFixedScale));
}

std::int16_t PanFromValue(float pan)
{
    if (std::isnan(pan))
        return 0;
    // Testing the ends before scaling also keeps the cast in range: a pan of 200 would scale to
    // 51200, too large for 16 bits.
    if (pan >= kPanLimit)
        return kPanFullLeft;
    if (pan <= -kPanLimit)
        return kPanFullRight;
    return static_cast<std::int16_t>(std::trunc(pan * kFixedScale));
}

float MeterDb(std::int16_t peak)
{
    // The logarithm has no finite value at zero. The smallest peak, 1, gives about -90.3 dB, so
    // the scale jumps from there to -144; a peak of 16384 gives about -6 dB.
    if (peak <= 0)
        return kNoSignal;
    return 20.0f * std::log10(static_cast<float>(peak) / kMeterFullScale);
}

void DeviceDataFromBlock(const unsigned char* bytes, DEVICE_DATA& data)
{
    protocol::SETTINGS_BLOCK b;
    // The source is a bare byte pointer with no promised alignment, so it is copied into a real
    // structure first. The caller must supply the whole block, as no length is passed.
    std::memcpy(&b, bytes, sizeof b);
    Levels(b.AdcLevel, data.adcLevel);
    Levels(b.DacLevel, data.dacLevel);
    Levels(b.InputMixerLevel, data.inputMixerLevel);
    Levels(b.InputMixerPan, data.inputMixerPan);
    Levels(b.SwReturnLevel, data.swReturnMixerLevel);
    Levels(b.SwReturnPan, data.swReturnMixerPan);
    Levels(b.MixerOutputLevel, data.mixerOutputLevel);
    std::memcpy(data.outputSource, b.OutputSource, sizeof data.outputSource);
    data.syncSource = b.SyncSource;
    data.sampleRate = b.SampleRate;
    data.bufferSize = b.BufferSize;
    data.soloLo = b.SoloMask[0];
    data.soloHi = b.SoloMask[1];
    data.muteLo = b.MuteMask[0];
    data.muteHi = b.MuteMask[1];
    data.linkLo = b.LinkMask[0];
    data.linkHi = b.LinkMask[1];
    data.combinedMaskLo = b.EffectiveMuteMask[0];
    data.combinedMaskHi = b.EffectiveMuteMask[1];
    data.clockStatus = b.ExternalClockStatus;
    data.outDim = b.OutputDim;
    data.outMute = b.OutputMute;
    data.asioDmDisable = b.DirectMonitorDisable;
    std::memcpy(&data.spdifSettings, &b.Spdif, sizeof data.spdifSettings);
    data.inputInversion = b.InputInversion;
    data.spdifSource = b.SpdifSource;
    data.channel910Source = b.Channel910Source;
}

void DefaultDeviceData(DEVICE_DATA& data)
{
    // The two reserved gaps are not written, as a read that succeeds does not write them.
    for (float* levels : {data.adcLevel, data.dacLevel, data.inputMixerLevel, data.swReturnMixerLevel})
        for (int i = 0; i < 10; ++i)
            levels[i] = kNoSignal;
    data.mixerOutputLevel[0] = data.mixerOutputLevel[1] = kNoSignal;
    // Even indexes are the odd-numbered channels, so each pair is spread fully: channel 1 to the
    // left, channel 2 to the right.
    for (float* pans : {data.inputMixerPan, data.swReturnMixerPan})
        for (int i = 0; i < 10; ++i)
            pans[i] = i % 2 == 0 ? kPanLimit : -kPanLimit;
    std::memset(data.outputSource, 0, sizeof data.outputSource);
    data.syncSource = 0;
    data.sampleRate = 44100;
    data.bufferSize = 256;
    data.soloLo = data.soloHi = data.muteLo = data.muteHi = 0;
    data.linkLo = data.linkHi = data.combinedMaskLo = data.combinedMaskHi = 0;
    data.clockStatus = data.outDim = data.outMute = data.asioDmDisable = 0;
    data.spdifSettings = SPDIF_SETTINGS{1, 1, 1, 0, 0};
    data.inputInversion = data.spdifSource = data.channel910Source = 0;
}

}  // namespace kestrelpnl
