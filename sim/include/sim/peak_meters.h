#pragma once
// The controller's 22 peak meters at MT 0x3E (index) and 0x3F (data): 0-9 the playback slots as
// the DMA delivers them, 10-19 the captured input slots 0-9, 20-21 the monitor mixer's left and
// right bus. Each meter holds the largest magnitude since it was last read; reading 0x3F answers
// that peak as one byte (the magnitude's top eight bits of 31, 0-255) and clears it.
//
// Threading: under the controller's state lock.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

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

    // Folds a block in: its played slots 0-9 (as the DMA delivered them) and captured slots 0-9.
    void measure(std::span<const PlayedFrame> played, std::span<const CapturedFrame> captured) {
        foldBlock<peak_meters::kFirstPlayback>(played);
        foldBlock<peak_meters::kFirstInput>(captured);
    }
    // Folds the mixer's two buses in, as they return in captured slots `leftSlot` and the next.
    void measureMixer(std::span<const CapturedFrame> captured, unsigned leftSlot) {
        for (const CapturedFrame& frame : captured) {
            fold(peak_meters::kMixerLeft, magnitudeOf(frame[leftSlot]));
            fold(peak_meters::kMixerLeft + 1, magnitudeOf(frame[leftSlot + 1]));
        }
    }

    // Probe: what a read of `meter` would answer now, without clearing it.
    std::uint8_t peek(unsigned meter) const;

private:
    static std::uint32_t magnitudeOf(std::int32_t sample) {
        return sample < 0 ? 0u - static_cast<std::uint32_t>(sample) : static_cast<std::uint32_t>(sample);
    }
    // Slots 0-9 of every frame into meters `first` to `first + 9`. The block's largest and
    // smallest sample per slot are found first (plain signed maxima the compiler can keep in
    // registers or vectors), and the larger magnitude of the two folded in once.
    template <unsigned first, typename Frame>
    void foldBlock(std::span<const Frame> frames) {
        constexpr unsigned kSlots = 10;
        std::array<std::int32_t, kSlots> highest{};
        std::array<std::int32_t, kSlots> lowest{};
        for (const Frame& frame : frames) {
#pragma GCC unroll 10
            for (unsigned s = 0; s < kSlots; ++s) {
                highest[s] = frame[s] > highest[s] ? frame[s] : highest[s];
                lowest[s] = frame[s] < lowest[s] ? frame[s] : lowest[s];
            }
        }
        for (unsigned s = 0; s < kSlots; ++s) {
            const std::uint32_t up = magnitudeOf(highest[s]);
            const std::uint32_t down = magnitudeOf(lowest[s]);
            fold(first + s, up > down ? up : down);
        }
    }
    void fold(unsigned meter, std::uint32_t magnitude) {
        if (magnitude > peaks_[meter]) peaks_[meter] = magnitude;
    }

    ModelNotes& notes_;
    RegisterFile* mt_ = nullptr;
    std::array<std::uint32_t, peak_meters::kCount> peaks_{};
};

}  // namespace sim
