#pragma once
// The controller's 22 peak meters at MT 0x3E (index) and 0x3F (data): 0-9 the playback slots as
// the DMA delivers them, 10-19 the captured input slots 0-9, 20-21 the monitor mixer's left and
// right bus. Each meter holds the largest magnitude since it was last read; reading 0x3F answers
// that peak as one byte (the magnitude's top eight bits of 31, 0-255) and clears it.
//
// Threading: under the controller's state lock.

#include <array>
#include <cstdint>

#include "sim/audio_link.h"
#include "sim/model_notes.h"
#include "sim/register_file.h"

namespace sim {

namespace peak_meters {
inline constexpr std::uint16_t kIndex = 0x3E;
inline constexpr std::uint16_t kData = 0x3F;
inline constexpr unsigned kCount = 22;
inline constexpr unsigned kFirstPlayback = 0;
inline constexpr unsigned kFirstInput = 10;
inline constexpr unsigned kMixerLeft = 20;
}  // namespace peak_meters

class PeakMeters {
public:
    explicit PeakMeters(ModelNotes& notes) : notes_(notes) {}

    void addRegisters(RegisterFile& mt);
    void reset() { peaks_.fill(0); }

    // Folds one frame in: its played slots 0-9, captured slots 0-9 and the two mix buses.
    void measure(const PlayedFrame& played, const CapturedFrame& captured, std::int32_t mixLeft,
                 std::int32_t mixRight) {
        for (unsigned s = 0; s < 10; ++s) {
            fold(peak_meters::kFirstPlayback + s, played[s]);
            fold(peak_meters::kFirstInput + s, captured[s]);
        }
        fold(peak_meters::kMixerLeft, mixLeft);
        fold(peak_meters::kMixerLeft + 1, mixRight);
    }

    // Probe: what a read of `meter` would answer now, without clearing it.
    std::uint8_t peek(unsigned meter) const;

private:
    void fold(unsigned meter, std::int32_t sample) {
        const std::uint32_t magnitude = sample < 0 ? 0u - static_cast<std::uint32_t>(sample)
                                                   : static_cast<std::uint32_t>(sample);
        if (magnitude > peaks_[meter]) peaks_[meter] = magnitude;
    }

    ModelNotes& notes_;
    RegisterFile* mt_ = nullptr;
    std::array<std::uint32_t, peak_meters::kCount> peaks_{};
};

}  // namespace sim
