// Peak meters as read-and-clear magnitude holds.
#include "sim/peak_meters.h"

#include <string>

namespace sim {

using namespace peak_meters;

namespace {
constexpr unsigned kByteShift = 23;  // 31 magnitude bits down to 8
constexpr std::uint32_t kByteMax = 0xFF;

std::uint8_t toByte(std::uint32_t magnitude) {
    const std::uint32_t value = magnitude >> kByteShift;
    // 0x7FFFFFFF gives 255; a magnitude of 0x80000000 would give 256 and is held at 255.
    return static_cast<std::uint8_t>(value > kByteMax ? kByteMax : value);
}
}  // namespace

void PeakMeters::addRegisters(RegisterFile& mt) {
    mt_ = &mt;
    mt.add({.name = "peak meter index", .offset = kIndex, .width = 1, .writable = 0xFF});
    mt.add({.name = "peak meter data", .offset = kData, .width = 1,
            .onRead = [this](std::uint32_t) {
                // The index is checked when data is read, not when it is written.
                const unsigned index = mt_->stored(kIndex);
                if (index >= kCount) {
                    notes_.misuse("peak meter " + std::to_string(index) + " read, beyond the 22");
                    return std::uint32_t{0};
                }
                const std::uint8_t value = toByte(peaks_[index]);
                // Reading restarts the hold, for this meter only. RegisterFile calls onRead once
                // per access, so one access clears once.
                peaks_[index] = 0;
                return std::uint32_t{value};
            }});
}

// Leaves the hold untouched, unlike a read of the data register.
std::uint8_t PeakMeters::peek(unsigned meter) const {
    return meter < kCount ? toByte(peaks_[meter]) : 0;
}

}  // namespace sim
