// The Envy24HT controller function: configuration bytes in the control block, 24 GPIO lines,
// four DMA engines with a separate mask and pause register, and the power quirk of some
// firmware (left in D3, subsystem dword lost on the way back). Left out: the AC'97 link, the
// I2S format details beyond the high-speed bit, and the S/PDIF output's own clocking.
#include "sim/envy24ht.h"

namespace sim {

using namespace envy24ht;

namespace {

constexpr std::uint8_t kEnvy24HtRevision = 0x01;
constexpr std::uint32_t kLowLanes = 0x00FFFF;
constexpr std::uint32_t kHighLanes = 0xFF0000;
constexpr std::uint32_t kAllLanes = 0xFFFFFF;

constexpr std::array<DmaEngineLayout, 4> kEngines{{
    {DmaEngineId::Playback, "playback", DmaDirection::Play, 0x10, 0x14, 4, 0x1C, 4, 0xFFFFFF,
     kEnginePlayback, kEnginePlayback, kEnginePlayback, kEnginePlayback, 8, 0},
    {DmaEngineId::Capture, "capture", DmaDirection::Capture, 0x20, 0x24, 2, 0x26, 2, 0xFFFF,
     kEngineCapture, kEngineCapture, kEngineCapture, kEngineCapture, 2, 0},
    {DmaEngineId::DigitalCapture, "digital capture", DmaDirection::Capture, 0x30, 0x34, 2, 0x36,
     2, 0xFFFF, kEngineDigitalCapture, kEngineDigitalCapture, kEngineDigitalCapture,
     kEngineDigitalCapture, 2, 8},
    {DmaEngineId::DigitalPlayback, "digital playback", DmaDirection::Play, 0x40, 0x44, 2, 0x46,
     2, 0xFFFF, kEngineDigitalPlayback, kEngineDigitalPlayback, kEngineDigitalPlayback,
     kEngineDigitalPlayback, 2, 8},
}};

const MultiTrackLayout kLayout{kEngines, true, 0, 0xFF, 192000, true};

const ControllerIdentity kIdentity{pci_ids::kDeviceEnvy24Ht, kEnvy24HtRevision, kMultiTrackSize,
                                   kGpioLines, MidiUart::Layout::Envy24Ht};

}  // namespace

Envy24HtController::Envy24HtController(Clock& clock, PhysicalMemory& memory,
                                       std::uint32_t subsystem, SerialEeprom eeprom,
                                       Envy24HtPowerQuirk quirk)
    : Envy24Family(clock, memory, kIdentity, subsystem, std::move(eeprom), kLayout),
      router_(notes()), subsystem_(subsystem), quirk_(quirk) {
    addOwnRegisters();
    finishConstruction();
    if (quirk_.startInD3) {
        // Firmware left the function asleep: the state bits say D3 and the blocks are silent.
        locked([&] {
            // The qualified call goes straight to the base version and bypasses the subsystem
            // latch handling in this class's configWrite. Entering D3 is not the transition
            // onPowerTransition reacts to either, so the subsystem dword keeps its constructed
            // value until a wake that loses it.
            Envy24Family::configWrite(power::kControlStatus, power::kD3, 4);
            // Drops the write just made, so the log does not begin with an access that no driver
            // issued.
            config().clearWriteLog();
        });
    }
}

Envy24HtController::~Envy24HtController() = default;

void Envy24HtController::addOwnRegisters() {
    RegisterFile& ccs = controlBlock();
    for (std::uint16_t i = 0; i < 4; ++i) {
        ccs.add({.name = "controller configuration", .offset =
                     static_cast<std::uint16_t>(kConfigurationBytes + i), .width = 1,
                 .writable = 0xFF});
    }
    ccs.add({.name = "0x0E", .offset = kInitByte0E, .width = 1, .writable = 0xFF});
    ccs.add({.name = "gpio data 0-15", .offset = kGpioDataLow, .width = 2, .writable = 0xFFFF,
             .onRead = [this](std::uint32_t) { return gpio().readData() & kLowLanes; },
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 gpio().writeData(after, kLowLanes);
             }});
    ccs.add({.name = "gpio write mask 0-15", .offset = kGpioWriteMaskLow, .width = 2,
             .writable = 0xFFFF,
             .onRead = [this](std::uint32_t) { return gpio().mask() & kLowLanes; },
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 gpio().writeMask(after, kLowLanes);
             }});
    ccs.add({.name = "gpio direction", .offset = kGpioDirection, .width = 4,
             .writable = 0xFFFFFFFFu,
             .onRead = [this](std::uint32_t stored) {
                 // The controller has 24 lines, so bits 24-31 come from the stored register value
                 // while bits 0-23 come from the pins.
                 return (stored & ~kAllLanes) | gpio().direction();
             },
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 gpio().writeDirection(after, kAllLanes);
             }});
    ccs.add({.name = "gpio data 16-23", .offset = kGpioDataHigh, .width = 1, .writable = 0xFF,
             .onRead = [this](std::uint32_t) { return (gpio().readData() & kHighLanes) >> 16; },
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 gpio().writeData(after << 16, kHighLanes);
             }});
    ccs.add({.name = "gpio write mask 16-23", .offset = kGpioWriteMaskHigh, .width = 1,
             .writable = 0xFF,
             .onRead = [this](std::uint32_t) { return (gpio().mask() & kHighLanes) >> 16; },
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 gpio().writeMask(after << 16, kHighLanes);
             }});

    RegisterFile& mt = multiTrackBlock();
    // One router_ object both decodes the routing register and processes the frames, so a routing
    // write applies from the next call to process().
    router_.addRegisters(mt);
    setFrameProcessor(&router_);
    mt.add({.name = "digital output channel status", .offset = kChannelStatus, .width = 2,
            .writable = 0xFFFF});
}

// The base sees every write first. The latch step follows only when the write overlaps the four
// subsystem bytes, the latch is open and the write stays inside configuration space. The second
// half of the overlap test also catches a write that starts below the dword and runs into it.
void Envy24HtController::configWrite(unsigned offset, std::uint32_t value, unsigned width) {
    locked([&] {
        Envy24Family::configWrite(offset, value, width);
        const bool touchesSubsystem = offset < pci::kSubsystem + 4u && offset + width > pci::kSubsystem;
        if (!touchesSubsystem || !subsystemLatchOpen_ || offset + width > ConfigSpace::kSize) return;
        // The write-once latch takes the bytes this write covers.
        std::uint32_t latched = config().read(pci::kSubsystem, 4);
        // With the dword at zero, a 16-bit write of 0x1234 at kSubsystem + 2 puts 0x34 at shift 16
        // and 0x12 at shift 24, giving 0x12340000. Bytes of the write that fall outside the dword
        // are skipped.
        for (unsigned i = 0; i < width; ++i) {
            const unsigned byte = offset + i;
            if (byte < pci::kSubsystem || byte >= pci::kSubsystem + 4u) continue;
            const unsigned shift = 8 * (byte - pci::kSubsystem);
            latched = (latched & ~(0xFFu << shift)) | (((value >> (8 * i)) & 0xFFu) << shift);
        }
        config().setRaw(pci::kSubsystem, latched, 4);
        // A single overlapping write closes the latch, even if it covers only part of the dword.
        // The bytes it did not cover stay as they were.
        subsystemLatchOpen_ = false;
    });
}

// Only a direct D3 to D0 move on quirky firmware has an effect. The dword then reads as zero until
// a driver writes it back, which configWrite accepts once per wake.
void Envy24HtController::onPowerTransition(std::uint8_t from, std::uint8_t to) {
    if (from == power::kD3 && to == power::kD0 && quirk_.losesSubsystemOnWake) {
        config().setRaw(pci::kSubsystem, 0, 4);
        subsystemLatchOpen_ = true;
    }
}

bool Envy24HtController::digitalOutputEnabled() {
    return locked([&] {
        return (controlBlock().stored(kDigitalOutputByte) & kDigitalOutputEnable) != 0;
    });
}

std::uint8_t Envy24HtController::peakMeter(unsigned meter) {
    return locked([&] {
        synchronize();
        return router_.peek(meter);
    });
}

// Reads the live configuration space rather than the value given to the constructor, so after a
// lossy wake this is 0 until the dword is restored.
std::uint32_t Envy24HtController::subsystemLatch() {
    return locked([&] { return config().read(pci::kSubsystem, 4); });
}

}  // namespace sim
