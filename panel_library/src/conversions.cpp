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
constexpr std::int16_t kPanFullLeft = 32766;
constexpr std::int16_t kPanFullRight = -32768;
constexpr float kFixedScale = 256.0f;
constexpr float kMeterFullScale = 32768.0f;

// The DEVICE_DATA layout is a file format (settings files store it), fixed byte for byte.
static_assert(sizeof(DEVICE_DATA) == 348);
static_assert(offsetof(DEVICE_DATA, dacLevel) == 40);
static_assert(offsetof(DEVICE_DATA, inputMixerLevel) == 80);
static_assert(offsetof(DEVICE_DATA, inputMixerPan) == 120);
static_assert(offsetof(DEVICE_DATA, swReturnMixerLevel) == 160);
static_assert(offsetof(DEVICE_DATA, swReturnMixerPan) == 200);
static_assert(offsetof(DEVICE_DATA, mixerOutputLevel) == 240);
static_assert(offsetof(DEVICE_DATA, outputSource) == 248);
static_assert(offsetof(DEVICE_DATA, syncSource) == 268);
static_assert(offsetof(DEVICE_DATA, sampleRate) == 272);
static_assert(offsetof(DEVICE_DATA, bufferSize) == 276);
static_assert(offsetof(DEVICE_DATA, soloLo) == 280 && offsetof(DEVICE_DATA, soloHi) == 284);
static_assert(offsetof(DEVICE_DATA, muteLo) == 288 && offsetof(DEVICE_DATA, linkLo) == 296);
static_assert(offsetof(DEVICE_DATA, combinedMaskLo) == 304 && offsetof(DEVICE_DATA, combinedMaskHi) == 308);
static_assert(offsetof(DEVICE_DATA, clockStatus) == 312 && offsetof(DEVICE_DATA, outDim) == 316);
static_assert(offsetof(DEVICE_DATA, outMute) == 320 && offsetof(DEVICE_DATA, asioDmDisable) == 324);
static_assert(offsetof(DEVICE_DATA, spdifSettings) == 328 && sizeof(SPDIF_SETTINGS) == 5);
static_assert(offsetof(DEVICE_DATA, inputInversion) == 336 && offsetof(DEVICE_DATA, spdifSource) == 340);
static_assert(offsetof(DEVICE_DATA, channel910Source) == 344);
static_assert(sizeof(HWDETAILSTRUCT) == sizeof(protocol::DEVICE_INFO));
static_assert(sizeof(DRIVER_VERSION_INFO) == sizeof(protocol::DRIVER_AND_FIRMWARE_VERSION));
static_assert(sizeof(SPDIF_SETTINGS) == sizeof(protocol::SPDIF_SETTINGS_DATA));

// Where each DEVICE_DATA field comes from in the settings block.
namespace block {
constexpr std::size_t kAdcLevel = 0;
constexpr std::size_t kDacLevel = 20;
constexpr std::size_t kInputMixerLevel = 40;
constexpr std::size_t kInputMixerPan = 60;
constexpr std::size_t kSwReturnMixerLevel = 80;
constexpr std::size_t kSwReturnMixerPan = 100;
constexpr std::size_t kMixerOutputLevel = 120;
constexpr std::size_t kOutputSource = 124;
constexpr std::size_t kSyncSource = 144;
constexpr std::size_t kSampleRate = 148;
constexpr std::size_t kBufferSize = 152;
constexpr std::size_t kSolo = 160;  // solo, mute, link, combined: lo and hi words in a row
constexpr std::size_t kClockStatus = 192;  // then outDim, outMute, asioDmDisable
constexpr std::size_t kSpdifSettings = 208;
constexpr std::size_t kInputInversion = 216;  // then spdifSource, channel910Source
}  // namespace block

template <typename T>
T Read(const unsigned char* block, std::size_t offset)
{
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

void Levels(const unsigned char* block, std::size_t offset, float* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = FromFixed(Read<std::int16_t>(block, offset + 2 * i));
}

}  // namespace

std::int16_t LevelFromDb(float dB, float upperLimit)
{
    if (std::isnan(dB) || dB < kLowestLevel)
        return protocol::kLevelOff;
    const float clamped = dB > upperLimit ? upperLimit : dB;
    return static_cast<std::int16_t>(std::trunc(clamped * kFixedScale));
}

std::int16_t PanFromValue(float pan)
{
    if (std::isnan(pan))
        return 0;
    if (pan >= kPanLimit)
        return kPanFullLeft;
    if (pan <= -kPanLimit)
        return kPanFullRight;
    return static_cast<std::int16_t>(std::trunc(pan * kFixedScale));
}

float MeterDb(std::int16_t peak)
{
    if (peak <= 0)
        return kNoSignal;
    return 20.0f * std::log10(static_cast<float>(peak) / kMeterFullScale);
}

void DeviceDataFromBlock(const unsigned char* b, DEVICE_DATA& data)
{
    Levels(b, block::kAdcLevel, data.adcLevel, 10);
    Levels(b, block::kDacLevel, data.dacLevel, 10);
    Levels(b, block::kInputMixerLevel, data.inputMixerLevel, 10);
    Levels(b, block::kInputMixerPan, data.inputMixerPan, 10);
    Levels(b, block::kSwReturnMixerLevel, data.swReturnMixerLevel, 10);
    Levels(b, block::kSwReturnMixerPan, data.swReturnMixerPan, 10);
    Levels(b, block::kMixerOutputLevel, data.mixerOutputLevel, 2);
    std::memcpy(data.outputSource, b + block::kOutputSource, sizeof data.outputSource);
    data.syncSource = Read<std::int16_t>(b, block::kSyncSource);
    data.sampleRate = Read<std::int32_t>(b, block::kSampleRate);
    data.bufferSize = Read<std::int32_t>(b, block::kBufferSize);
    std::uint32_t* masks[] = {&data.soloLo, &data.soloHi, &data.muteLo, &data.muteHi,
                              &data.linkLo, &data.linkHi, &data.combinedMaskLo, &data.combinedMaskHi};
    for (std::size_t i = 0; i < 8; ++i)
        *masks[i] = Read<std::uint32_t>(b, block::kSolo + 4 * i);
    std::int32_t* words[] = {&data.clockStatus, &data.outDim, &data.outMute, &data.asioDmDisable};
    for (std::size_t i = 0; i < 4; ++i)
        *words[i] = Read<std::int32_t>(b, block::kClockStatus + 4 * i);
    std::memcpy(&data.spdifSettings, b + block::kSpdifSettings, sizeof data.spdifSettings);
    std::int32_t* tail[] = {&data.inputInversion, &data.spdifSource, &data.channel910Source};
    for (std::size_t i = 0; i < 3; ++i)
        *tail[i] = Read<std::int32_t>(b, block::kInputInversion + 4 * i);
}

void DefaultDeviceData(DEVICE_DATA& data)
{
    // The two reserved gaps are not written, as a read that succeeds does not write them.
    for (float* levels : {data.adcLevel, data.dacLevel, data.inputMixerLevel, data.swReturnMixerLevel})
        for (int i = 0; i < 10; ++i)
            levels[i] = kNoSignal;
    data.mixerOutputLevel[0] = data.mixerOutputLevel[1] = kNoSignal;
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
