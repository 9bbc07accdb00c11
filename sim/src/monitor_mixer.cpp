// Envy24 monitor mixer, routers and peak meters. The reset volume is "silent" on both buses: a
// mixer that came out of reset passing audio would be a louder surprise than one that needs
// programming. All per-frame work is integer and allocation-free.
#include "sim/monitor_mixer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sim {

using namespace monitor_mixer;

namespace {

constexpr unsigned kGainShift = 16;
constexpr double kStepDb = 1.5;
constexpr unsigned kAnalogPairs = 4;
constexpr unsigned kDigitalLeftSlot = 8;
constexpr unsigned kDigitalRightSlot = 9;
constexpr std::uint32_t kInputNibbleMask = 0x7;
constexpr std::uint32_t kDigitalRightBit = 0x8;

// Q16 gain of each attenuation byte below off.
const std::array<std::int64_t, kOffAttenuation>& gainTable() {
    static const std::array<std::int64_t, kOffAttenuation> table = [] {
        std::array<std::int64_t, kOffAttenuation> t{};
        for (unsigned b = 0; b < kOffAttenuation; ++b) {
            // Byte b attenuates by 1.5 * b dB, scaled so that 65536 is unity: b = 0 gives 65536,
            // and four steps (6 dB) give 32846.
            t[b] = std::llround(std::pow(10.0, -kStepDb * b / 20.0) * (1 << kGainShift));
        }
        return t;
    }();
    return table;
}

std::int64_t gainOf(std::uint8_t attenuation) {
    // Bytes from kOffAttenuation upwards mean off; testing them first also keeps the table index
    // in range.
    return attenuation >= kOffAttenuation ? 0 : gainTable()[attenuation];
}

std::int32_t saturate(std::int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// The captured slot one router field selects, for an output on the left (or right) side.
std::int8_t routeOf(std::uint32_t source, std::uint32_t nibble, bool left) {
    // Only the low two bits of source count, so callers can pass a shifted register without
    // masking it. Value 1 picks the mixer bus of the output's own side, 2 the slot in the nibble's
    // low three bits, 3 the digital slot chosen by nibble bit 3, and 0 leaves the output on its
    // DMA data.
    switch (source & 0x3) {
        case 1: return static_cast<std::int8_t>(left ? kMixLeftSlot : kMixRightSlot);
        case 2: return static_cast<std::int8_t>(nibble & kInputNibbleMask);
        case 3:
            return static_cast<std::int8_t>((nibble & kDigitalRightBit) ? kDigitalRightSlot
                                                                        : kDigitalLeftSlot);
        default: return OutputRoutes::kDma;
    }
}

}  // namespace

MonitorMixer::MonitorMixer(ModelNotes& notes) : notes_(notes), meters_(notes) { reset(); }

// Keeps a pointer to mt for its hooks and for decodeRoutes, so mt must outlive their use.
void MonitorMixer::addRegisters(RegisterFile& mt) {
    mt_ = &mt;
    // RegisterFile stores the new value before it calls onWrite, so decodeRoutes can ignore the
    // arguments and read all three routing registers back through stored().
    const auto routersChanged = [this](std::uint32_t, std::uint32_t, std::uint32_t) {
        decodeRoutes();
    };
    mt.add({.name = "analog output routing", .offset = kRouteAnalog, .width = 2,
            .writable = 0xFFFF, .onWrite = routersChanged});
    mt.add({.name = "digital output routing", .offset = kRouteDigital, .width = 2,
            .writable = 0xFFFF, .onWrite = routersChanged});
    mt.add({.name = "output source select", .offset = kRouteSelect, .width = 4,
            .writable = 0xFFFFFFFFu, .onWrite = routersChanged});
    // A window onto the source named by the index register. The index is checked here, when data
    // moves, and not when it is written: reading past the last source gives kSilentVolume, writing
    // there leaves a misuse note and changes no gain.
    mt.add({.name = "mixer volume data", .offset = kVolumeData, .width = 2, .writable = 0xFFFF,
            .onRead = [this](std::uint32_t) {
                return std::uint32_t{volume(mt_->stored(kVolumeIndex))};
            },
            .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                const unsigned index = mt_->stored(kVolumeIndex);
                if (index >= kSources) {
                    notes_.misuse("mixer volume written for source " + std::to_string(index) +
                                  ", beyond the 20 sources");
                    return;
                }
                setVolume(index, static_cast<std::uint16_t>(after));
                // Counts accepted register writes only; reset calls setVolume directly and neither
                // adds to the counters nor clears them.
                ++volumeWrites_[index];
            }});
    mt.add({.name = "mixer volume index", .offset = kVolumeIndex, .width = 1, .writable = 0xFF});
    mt.add({.name = "mixer control", .offset = kMixerControl, .width = 1, .writable = 0xFF});
    mt.add({.name = "mixer control 2", .offset = kMixerControl2, .width = 1, .writable = 0xFF});
    meters_.addRegisters(mt);
}

// RegisterFile::reset restores stored values without running onWrite, so the volumes and routes
// decoded from them have to be put back here.
void MonitorMixer::reset() {
    for (unsigned s = 0; s < kSources; ++s) setVolume(s, kSilentVolume);
    meters_.reset();
    routes_ = OutputRoutes{};
}

// The low byte attenuates the left bus and the high byte the right: word 0x0400 is unity on the
// left and four steps down on the right.
void MonitorMixer::setVolume(unsigned source, std::uint16_t word) {
    volumes_[source] = word;
    gainLeft_[source] = gainOf(static_cast<std::uint8_t>(word));
    gainRight_[source] = gainOf(static_cast<std::uint8_t>(word >> 8));
    // The list is rebuilt from scratch in ascending source order. A source belongs to it while
    // either gain is non-zero, and mix visits no others, so gains must change only together with
    // this list.
    activeCount_ = 0;
    for (unsigned s = 0; s < kSources; ++s) {
        if (gainLeft_[s] != 0 || gainRight_[s] != 0) active_[activeCount_++] = static_cast<std::uint8_t>(s);
    }
}

void MonitorMixer::decodeRoutes() {
    const std::uint32_t sources = mt_->stored(kRouteAnalog);
    const std::uint32_t nibbles = mt_->stored(kRouteSelect);
    // The low byte of the analog register holds four 2-bit fields for the left outputs, the high
    // byte four for the right; the select register has one byte per pair, left nibble low. With
    // analog 0x0008 and select 0x0500, pair 1 gets source 2 and nibble 5, so output 2 takes
    // captured slot 5.
    for (unsigned pair = 0; pair < kAnalogPairs; ++pair) {
        const std::uint32_t select = nibbles >> (8 * pair);
        routes_.set(2 * pair, routeOf(sources >> (2 * pair), select & 0xF, true));
        routes_.set(2 * pair + 1, routeOf(sources >> (8 + 2 * pair), (select >> 4) & 0xF, false));
    }
    // Here the sources sit in bits 0-1 and 2-3 and the nibbles in bits 8-11 and 12-15. 0x800D
    // gives the left output source 1, the left mixer bus, and the right output source 3 with
    // nibble 8, the right digital slot.
    const std::uint32_t digital = mt_->stored(kRouteDigital);
    routes_.set(kDigitalLeftSlot, routeOf(digital, (digital >> 8) & 0xF, true));
    routes_.set(kDigitalRightSlot, routeOf(digital >> 2, (digital >> 12) & 0xF, false));
}

// The order matters: mix fills the bus slots of captured, which the mixer meters and the routes
// then read. Routing comes last so that mix and meters work on the played frames as the DMA
// engines left them.
void MonitorMixer::process(std::span<PlayedFrame> played, std::span<CapturedFrame> captured) {
    mix(played, captured);
    meters_.measure(played, captured);
    meters_.measureMixer(captured, kMixLeftSlot);
    if (!routes_.allDma()) routes_.apply(played, captured);
}

// The two buses of a block, a chunk of frames at a time: each active source is added to every
// frame of the chunk before the next source (integer sums, so the order changes nothing).
void MonitorMixer::mix(std::span<const PlayedFrame> played, std::span<CapturedFrame> captured) const {
    // With no active source the bus slots are still written, so they hold silence and not whatever
    // the block contained before.
    if (activeCount_ == 0) {
        for (CapturedFrame& in : captured) {
            in[kMixLeftSlot] = 0;
            in[kMixRightSlot] = 0;
        }
        return;
    }
    constexpr std::size_t kChunk = 64;
    std::int64_t left[kChunk];
    std::int64_t right[kChunk];
    // The loop is bounded by played but indexes captured too, so captured must be at least as
    // long. 150 frames go as chunks of 64, 64 and 22.
    for (std::size_t first = 0; first < played.size(); first += kChunk) {
        const std::size_t count = std::min(kChunk, played.size() - first);
        std::fill(left, left + count, 0);
        std::fill(right, right + count, 0);
        for (unsigned k = 0; k < activeCount_; ++k) {
            const unsigned s = active_[k];
            const std::int64_t gainLeft = gainLeft_[s];
            const std::int64_t gainRight = gainRight_[s];
            for (std::size_t i = 0; i < count; ++i) {
                // Sources below kFirstInputSource are playback slots; the rest map to captured
                // slots counted from zero.
                const std::int64_t sample = s < kFirstInputSource
                                                ? played[first + i][s]
                                                : captured[first + i][s - kFirstInputSource];
                left[i] += sample * gainLeft;
                right[i] += sample * gainRight;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Scaling and clamping wait until the whole sum is known, so sources that cancel each
            // other do not clip on the way. Two full-scale positive samples at unity gain sum to
            // 4294967294 and are held at INT32_MAX.
            captured[first + i][kMixLeftSlot] = saturate(left[i] >> kGainShift);
            captured[first + i][kMixRightSlot] = saturate(right[i] >> kGainShift);
        }
    }
}

std::uint16_t MonitorMixer::volume(unsigned source) const {
    return source < kSources ? volumes_[source] : kSilentVolume;
}

std::uint64_t MonitorMixer::volumeWrites(unsigned source) const {
    return source < kSources ? volumeWrites_[source] : 0;
}

}  // namespace sim
