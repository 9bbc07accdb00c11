// Envy24 monitor mixer, routers and peak meters as storage. The reset volume is "silent" on
// both buses: a mixer that came out of reset passing audio would be a louder surprise than one
// that needs programming.
#include "sim/monitor_mixer.h"

#include <string>

namespace sim {

using namespace monitor_mixer;

MonitorMixer::MonitorMixer(ModelNotes& notes) : notes_(notes) { reset(); }

void MonitorMixer::addRegisters(RegisterFile& mt) {
    mt_ = &mt;
    mt.add({.name = "analog output routing", .offset = kRouteAnalog, .width = 2, .writable = 0xFFFF});
    mt.add({.name = "digital output routing", .offset = kRouteDigital, .width = 2, .writable = 0xFFFF});
    mt.add({.name = "output source select", .offset = kRouteSelect, .width = 4,
            .writable = 0xFFFFFFFFu});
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
                volumes_[index] = static_cast<std::uint16_t>(after);
                ++volumeWrites_[index];
            }});
    mt.add({.name = "mixer volume index", .offset = kVolumeIndex, .width = 1, .writable = 0xFF});
    mt.add({.name = "mixer control", .offset = kMixerControl, .width = 1, .writable = 0xFF});
    mt.add({.name = "mixer control 2", .offset = kMixerControl2, .width = 1, .writable = 0xFF});
    mt.add({.name = "peak meter index", .offset = kPeakIndex, .width = 1, .writable = 0xFF});
    mt.add({.name = "peak meter data", .offset = kPeakData, .width = 1,
            .onRead = [this](std::uint32_t) {
                const unsigned index = mt_->stored(kPeakIndex);
                if (index >= kPeakMeters) {
                    notes_.misuse("peak meter " + std::to_string(index) + " read, beyond the 22");
                    return std::uint32_t{0};
                }
                return std::uint32_t{peaks_[index]};
            }});
}

void MonitorMixer::reset() {
    volumes_.fill(kSilentVolume);
    // Peaks are what the board's signals produce, not controller state: a reset keeps them.
}

std::uint16_t MonitorMixer::volume(unsigned source) const {
    return source < kSources ? volumes_[source] : kSilentVolume;
}

std::uint64_t MonitorMixer::volumeWrites(unsigned source) const {
    return source < kSources ? volumeWrites_[source] : 0;
}

void MonitorMixer::setPeak(unsigned meter, std::uint8_t value) {
    if (meter < kPeakMeters) peaks_[meter] = value;
}

std::uint8_t MonitorMixer::peak(unsigned meter) const {
    return meter < kPeakMeters ? peaks_[meter] : 0;
}

}  // namespace sim
