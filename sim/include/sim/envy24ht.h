#pragma once
// The Envy24HT audio controller (PCI 1412:1724) as a PCI function.
//
// Adds to the family: the controller configuration bytes at control-block ports 0x04-0x07 (bit
// 7 of 0x07 enables the digital output), port 0x0E, the GPIO block (24 lines) at 0x14 (data,
// lines 0-15), 0x16 (write mask, lines 0-15), 0x18 (direction, lines 0-23), 0x1E (data, lines
// 16-23) and 0x1F (write mask, lines 16-23); in the multi-track block (128 ports) four DMA
// engines: playback (slots 0-7), capture (slots 0-1), digital capture (slots 8-9) and digital
// playback (slots 8-9), with status at MT 0x00, mask at MT 0x03 and pause at MT 0x19 (bits as
// in the start register MT 0x18: 0 playback, 1 capture, 2 digital capture, 7 digital
// playback); the routing word at MT 0x2C (ht_router.h), the digital-output channel status at MT 0x3C and
// the peak meters at MT 0x3E/0x3F.
//
// Power quirk (configurable): the function can come up in D3, and can lose its subsystem dword
// (config 0x2C reads 0) on the way from D3 to D0. Config 0x2C is a write-once latch that is open
// at power-on and again after such a loss, so one save-and-restore brings it back.

#include <cstdint>

#include "sim/envy24_family.h"
#include "sim/ht_router.h"

namespace sim {

namespace envy24ht {
inline constexpr std::uint16_t kConfigurationBytes = 0x04;  // 0x04-0x07
inline constexpr std::uint16_t kDigitalOutputByte = 0x07;
inline constexpr std::uint8_t kDigitalOutputEnable = 0x80;
inline constexpr std::uint16_t kInitByte0E = 0x0E;
inline constexpr std::uint16_t kGpioDataLow = 0x14;
inline constexpr std::uint16_t kGpioWriteMaskLow = 0x16;
inline constexpr std::uint16_t kGpioDirection = 0x18;
inline constexpr std::uint16_t kGpioDataHigh = 0x1E;
inline constexpr std::uint16_t kGpioWriteMaskHigh = 0x1F;
inline constexpr unsigned kGpioLines = 24;
inline constexpr std::uint32_t kMultiTrackSize = 0x80;
inline constexpr std::uint16_t kRouting = 0x2C;
inline constexpr std::uint16_t kChannelStatus = 0x3C;
// Engine bits, the same in MT 0x00 (status), 0x03 (mask), 0x18 (start) and 0x19 (pause).
inline constexpr std::uint8_t kEnginePlayback = 0x01;
inline constexpr std::uint8_t kEngineCapture = 0x02;
inline constexpr std::uint8_t kEngineDigitalCapture = 0x04;
inline constexpr std::uint8_t kEngineDigitalPlayback = 0x80;
}  // namespace envy24ht

struct Envy24HtPowerQuirk {
    bool startInD3 = false;
    bool losesSubsystemOnWake = false;
};

class Envy24HtController : public Envy24Family {
public:
    Envy24HtController(Clock& clock, PhysicalMemory& memory, std::uint32_t subsystem,
                       SerialEeprom eeprom, Envy24HtPowerQuirk quirk = {});
    ~Envy24HtController() override;

    void configWrite(unsigned offset, std::uint32_t value, unsigned width) override;

    // Probes.
    bool digitalOutputEnabled();
    std::uint32_t subsystemLatch();
    std::uint8_t peakMeter(unsigned meter) override;

private:
    void addOwnRegisters();
    void onPowerTransition(std::uint8_t from, std::uint8_t to) override;

    void resetOwnBlocks() override { router_.reset(); }

    HtRouter router_;
    std::uint32_t subsystem_;
    Envy24HtPowerQuirk quirk_;
    bool subsystemLatchOpen_ = true;
};

}  // namespace sim
