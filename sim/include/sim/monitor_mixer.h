#pragma once
// The Envy24's digital monitor mixer, output routers and peak meters, as register storage.
//
// The mixer has 20 sources (index 0-9 playback channels, 10-19 inputs); the guest writes the
// index to 0x3A and a 16-bit volume word (left attenuation byte | right << 8) to 0x38. The
// routers are the words at 0x30, 0x32 and 0x34. The peak meters are read by writing an index
// (0-21) to 0x3E and reading 0x3F; their values come from setPeak (the board's signal model or
// a test). This model stores what the guest programs and does not mix audio itself.
//
// Threading: under the controller's state lock.

#include <array>
#include <cstdint>

#include "sim/model_notes.h"
#include "sim/register_file.h"

namespace sim {

namespace monitor_mixer {
inline constexpr std::uint16_t kRouteAnalog = 0x30;
inline constexpr std::uint16_t kRouteDigital = 0x32;
inline constexpr std::uint16_t kRouteSelect = 0x34;
inline constexpr std::uint16_t kVolumeData = 0x38;
inline constexpr std::uint16_t kVolumeIndex = 0x3A;
inline constexpr std::uint16_t kMixerControl = 0x3B;
inline constexpr std::uint16_t kMixerControl2 = 0x3C;
inline constexpr std::uint16_t kPeakIndex = 0x3E;
inline constexpr std::uint16_t kPeakData = 0x3F;
inline constexpr unsigned kSources = 20;
inline constexpr unsigned kPeakMeters = 22;
inline constexpr std::uint16_t kSilentVolume = 0x7F7F;  // both buses fully attenuated
}  // namespace monitor_mixer

class MonitorMixer {
public:
    explicit MonitorMixer(ModelNotes& notes);

    void addRegisters(RegisterFile& mt);
    void reset();

    std::uint16_t volume(unsigned source) const;  // kSilentVolume for a source out of range
    std::uint64_t volumeWrites(unsigned source) const;
    void setPeak(unsigned meter, std::uint8_t value);
    std::uint8_t peak(unsigned meter) const;

private:
    ModelNotes& notes_;
    RegisterFile* mt_ = nullptr;
    std::array<std::uint16_t, monitor_mixer::kSources> volumes_{};
    std::array<std::uint64_t, monitor_mixer::kSources> volumeWrites_{};
    std::array<std::uint8_t, monitor_mixer::kPeakMeters> peaks_{};
};

}  // namespace sim
