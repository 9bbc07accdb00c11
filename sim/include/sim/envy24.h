#pragma once
// The Envy24 audio controller (PCI 1412:1712) as a PCI function.
//
// Adds to the family: the indexed registers behind control-block ports 0x03 (index) and 0x04
// (data), with the GPIO block (8 lines) at index 0x20 (data), 0x21 (write mask) and 0x22
// (direction); control-block port 0x1B; configuration register 0x60 (the EEPROM's
// configuration bytes); and in the multi-track block (64 ports) the two DMA engines, playback
// (slots 0-9) and capture (slots 0-11), with their status at bits 0-1 and masks at bits 6-7 of
// MT 0x00, and the monitor mixer, routers and peak meters at MT 0x30-0x3F (monitor_mixer.h).
//
// Indexed registers other than the GPIO block are kept as plain storage and noted as
// unimplemented on first use.

#include <array>
#include <cstdint>

#include "sim/envy24_family.h"
#include "sim/monitor_mixer.h"

namespace sim {

namespace envy24 {
inline constexpr std::uint16_t kIndex = 0x03;
inline constexpr std::uint16_t kIndexedData = 0x04;
inline constexpr std::uint16_t kInitByte1B = 0x1B;
inline constexpr std::uint8_t kIndexGpioData = 0x20;
inline constexpr std::uint8_t kIndexGpioWriteMask = 0x21;
inline constexpr std::uint8_t kIndexGpioDirection = 0x22;
inline constexpr unsigned kGpioLines = 8;
inline constexpr std::uint32_t kMultiTrackSize = 0x40;
// MT 0x00: period status (write 1 to acknowledge) and period interrupt masks.
inline constexpr std::uint8_t kStatusPlayback = 0x01;
inline constexpr std::uint8_t kStatusCapture = 0x02;
inline constexpr std::uint8_t kMaskPlayback = 0x40;
inline constexpr std::uint8_t kMaskCapture = 0x80;
// MT 0x18: engine start bits.
inline constexpr std::uint8_t kStartPlayback = 0x01;
inline constexpr std::uint8_t kStartCapture = 0x04;
}  // namespace envy24

class Envy24Controller : public Envy24Family {
public:
    Envy24Controller(Clock& clock, PhysicalMemory& memory, std::uint32_t subsystem,
                     SerialEeprom eeprom);
    ~Envy24Controller() override;

    // Probes.
    std::uint8_t indexedRegister(std::uint8_t index);
    std::uint16_t mixerVolume(unsigned source);
    std::uint64_t mixerVolumeWrites(unsigned source);
    std::uint8_t peakMeter(unsigned meter) override;

private:
    void addIndexedRegisters();
    std::uint8_t readIndexed(std::uint8_t index);
    void writeIndexed(std::uint8_t index, std::uint8_t value);
    void resetOwnBlocks() override;

    MonitorMixer mixer_;
    std::array<std::uint8_t, 256> indexed_{};
    std::array<bool, 256> indexedNoted_{};
};

}  // namespace sim
