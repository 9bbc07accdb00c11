#pragma once
// The Envy24's digital monitor mixer, output routers and peak meters.
//
// Mixer: 20 sources, index 0-9 the playback slots as the DMA delivers them, 10-19 the captured
// input slots 0-9. The guest writes the index to 0x3A and the source's 16-bit volume word to
// 0x38: low byte the attenuation toward the left bus, high byte toward the right, in 1.5 dB
// steps; 0x7F (and above) is off. Each bus is the sum of its attenuated sources, saturated to
// 32 bits, and returns to the capture engine in slots 10 (left) and 11 (right).
//
// Routers, per played slot:
//   0x30 (16 bits): a two-bit source for analog outputs 0-7, left channels of the four pairs in
//        bits 2j, right channels in bits 8 + 2j: 0 DMA, 1 mixer (left or right bus by side),
//        2 an analog input, 3 the digital input.
//   0x34 (32 bits): per pair j the byte at 8j, low nibble for the left channel, high for the
//        right: the analog input (0-7), or for the digital input bit 3 (0 left, 1 right).
//   0x32 (16 bits): the digital output pair: sources in bits 0-1 and 2-3, nibbles in 8-11 and
//        12-15, with the same meaning.
// Peak meters: see peak_meters.h.
//
// Reading chosen where the documents are vague: a digital-input selector uses only bit 3 of
// its nibble; the mixer sums in 64 bits with Q16 gains and rounds toward minus infinity.
//
// Threading: under the controller's state lock.

#include <array>
#include <cstdint>

#include "sim/frame_processor.h"
#include "sim/model_notes.h"
#include "sim/output_routes.h"
#include "sim/peak_meters.h"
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
inline constexpr unsigned kSources = 20;
inline constexpr unsigned kFirstInputSource = 10;
inline constexpr std::uint16_t kSilentVolume = 0x7F7F;  // both buses fully attenuated
inline constexpr std::uint8_t kOffAttenuation = 0x7F;
inline constexpr unsigned kMixLeftSlot = 10;  // captured slots of the mixer return
inline constexpr unsigned kMixRightSlot = 11;
}  // namespace monitor_mixer

class MonitorMixer : public FrameProcessor {
public:
    explicit MonitorMixer(ModelNotes& notes);

    void addRegisters(RegisterFile& mt);
    void reset();

    void process(std::span<PlayedFrame> played, std::span<CapturedFrame> captured) override;
    bool outputsNeedTheLink() const override { return !routes_.allDma(); }

    std::uint16_t volume(unsigned source) const;  // kSilentVolume for a source out of range
    std::uint64_t volumeWrites(unsigned source) const;
    std::uint8_t peek(unsigned meter) const { return meters_.peek(meter); }
    const OutputRoutes& routes() const { return routes_; }

private:
    void setVolume(unsigned source, std::uint16_t word);
    void decodeRoutes();
    // Writes the two buses of every frame into captured slots 10-11.
    void mix(std::span<const PlayedFrame> played, std::span<CapturedFrame> captured) const;

    ModelNotes& notes_;
    RegisterFile* mt_ = nullptr;
    PeakMeters meters_;
    OutputRoutes routes_;
    std::array<std::uint16_t, monitor_mixer::kSources> volumes_{};
    std::array<std::uint64_t, monitor_mixer::kSources> volumeWrites_{};
    // Q16 gains of each source toward the left and right bus (0 = off), and the sources that
    // reach either bus, in index order.
    std::array<std::int64_t, monitor_mixer::kSources> gainLeft_{};
    std::array<std::int64_t, monitor_mixer::kSources> gainRight_{};
    std::array<std::uint8_t, monitor_mixer::kSources> active_{};
    unsigned activeCount_ = 0;
};

}  // namespace sim
