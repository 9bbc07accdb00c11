#pragma once
// Conversions between the dB and pan values of the dep interface and the driver's 16-bit
// fixed-point values (1/256 dB; pan x 256), and of the driver's settings block to DEVICE_DATA.

#include <cstdint>

#include "kestrelpnl.h"

namespace kestrelpnl {

inline constexpr float kConverterLevelLimit = 127.0f;  // dB, DAC and ADC levels
inline constexpr float kMixerLevelLimit = 0.0f;        // dB, mixer levels
inline constexpr float kNoSignal = -144.0f;            // dB

// dB to the driver's level: clamped to `upperLimit`, x 256 truncated toward zero; below -127 dB
// the level is "off" (-32768). NaN also reads as off: it compares as no number at all.
std::int16_t LevelFromDb(float dB, float upperLimit);
// Pan (-127..+127, positive toward the left channel) to the driver's value: x 256 truncated,
// with +127 sent as 32766 and -127 as -32768. NaN gives the centre.
std::int16_t PanFromValue(float pan);
// The driver's level or pan back: the 16-bit value divided by 256 (-32768 reads as -128).
inline float FromFixed(std::int16_t value) { return static_cast<float>(value) / 256.0f; }
// One meter peak magnitude (0..32767) in dB: 20 log10(v / 32768); 0 (and any value below,
// which the driver never sends) gives -144.
float MeterDb(std::int16_t peak);

// The 232-byte settings block in DEVICE_DATA form, and the record a failed read leaves.
void DeviceDataFromBlock(const unsigned char* block, DEVICE_DATA& data);
void DefaultDeviceData(DEVICE_DATA& data);

}  // namespace kestrelpnl
