// The Envy24 controller function: indexed registers with the GPIO block, two DMA engines and
// the monitor mixer. Left out: the AC'97 link, the consumer-section registers and the
// professional S/PDIF registers, which no board of this family uses from the driver.
#include "sim/envy24.h"

#include <cstdio>

namespace sim {

using namespace envy24;

namespace {

constexpr std::uint8_t kEnvy24Revision = 0x02;

// Playback walks ten slots per frame, capture twelve (the monitor-mix return in 10-11).
constexpr std::array<DmaEngineLayout, 2> kEngines{{
    {DmaEngineId::Playback, "playback", DmaDirection::Play, 0x10, 0x14, 2, 0x16, 2, 0xFFFF,
     kStartPlayback, kStatusPlayback, kMaskPlayback, 0, 10, 0},
    {DmaEngineId::Capture, "capture", DmaDirection::Capture, 0x20, 0x24, 2, 0x26, 2, 0xFFFF,
     kStartCapture, kStatusCapture, kMaskCapture, 0, 12, 0},
}};

const MultiTrackLayout kLayout{kEngines, false, kMaskPlayback | kMaskCapture, 0, 96000, false};

const ControllerIdentity kIdentity{pci_ids::kDeviceEnvy24, kEnvy24Revision, kMultiTrackSize,
                                   kGpioLines, MidiUart::Layout::Envy24};

}  // namespace

// The base constructor sets up the shared blocks, and the body adds what only this chip has. The
// mixer reports through notes(), which belongs to the already built base.
Envy24Controller::Envy24Controller(Clock& clock, PhysicalMemory& memory, std::uint32_t subsystem,
                                   SerialEeprom eeprom)
    : Envy24Family(clock, memory, kIdentity, subsystem, std::move(eeprom), kLayout),
      mixer_(notes()) {
    addIndexedRegisters();
    controlBlock().add({.name = "0x1B", .offset = kInitByte1B, .width = 1, .writable = 0xFF});
    // The mixer's registers share the multi-track block with those of the DMA engines.
    mixer_.addRegisters(multiTrackBlock());
    setFrameProcessor(&mixer_);
    // Has to stay last: it resets all blocks, including mixer_ and indexed_ through
    // resetOwnBlocks(), and neither exists yet while the base constructor runs.
    finishConstruction();
}

Envy24Controller::~Envy24Controller() = default;

// Registers an index and data pair. Writing the index only stores it; the data handlers look it up
// at the time of each access, so one index write serves any number of data reads and writes.
void Envy24Controller::addIndexedRegisters() {
    controlBlock().add({.name = "index", .offset = kIndex, .width = 1, .writable = 0xFF});
    controlBlock().add(
        {.name = "indexed data", .offset = kIndexedData, .width = 1, .writable = 0xFF,
         .onRead = [this](std::uint32_t) {
             return std::uint32_t{readIndexed(static_cast<std::uint8_t>(controlBlock().stored(kIndex)))};
         },
         .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
             writeIndexed(static_cast<std::uint8_t>(controlBlock().stored(kIndex)),
                          static_cast<std::uint8_t>(after));
         }});
}

// The GPIO indexes go to the live GPIO block, so their slots in indexed_ stay unused. Other
// indexes return the last byte written, or 0 after a reset.
std::uint8_t Envy24Controller::readIndexed(std::uint8_t index) {
    switch (index) {
        case kIndexGpioData: return static_cast<std::uint8_t>(gpio().readData());
        case kIndexGpioWriteMask: return static_cast<std::uint8_t>(gpio().mask());
        case kIndexGpioDirection: return static_cast<std::uint8_t>(gpio().direction());
        default: break;
    }
    // One note per index. The flags are not cleared by resetOwnBlocks(), so a driver that resets
    // the chip repeatedly does not repeat the notes.
    if (!indexedNoted_[index]) {
        indexedNoted_[index] = true;
        char text[64];
        std::snprintf(text, sizeof text, "indexed register 0x%02X kept as plain storage", index);
        notes().unimplemented(text);
    }
    return indexed_[index];
}

// GPIO indexes return early and leave no copy in indexed_. For the others readIndexed() is called
// just for its note, and its result is dropped.
void Envy24Controller::writeIndexed(std::uint8_t index, std::uint8_t value) {
    switch (index) {
        case kIndexGpioData: gpio().writeData(value, 0xFF); return;
        case kIndexGpioWriteMask: gpio().writeMask(value, 0xFF); return;
        case kIndexGpioDirection: gpio().writeDirection(value, 0xFF); return;
        default: break;
    }
    readIndexed(index);  // notes the register once
    indexed_[index] = value;
}

// Called at the end of the family's resetAll(), thus at construction, on a write of the control
// reset bit and on the return from D3 to D0.
void Envy24Controller::resetOwnBlocks() {
    indexed_.fill(0);
    mixer_.reset();
}

// Probe counterpart of readIndexed(): it takes the index as an argument, leaves the guest's index
// register alone and records no note for plain storage.
std::uint8_t Envy24Controller::indexedRegister(std::uint8_t index) {
    return locked([&]() -> std::uint8_t {
        switch (index) {
            case kIndexGpioData: return static_cast<std::uint8_t>(gpio().readData());
            case kIndexGpioWriteMask: return static_cast<std::uint8_t>(gpio().mask());
            case kIndexGpioDirection: return static_cast<std::uint8_t>(gpio().direction());
            default: return indexed_[index];
        }
    });
}

std::uint16_t Envy24Controller::mixerVolume(unsigned source) {
    return locked([&] { return mixer_.volume(source); });
}

std::uint64_t Envy24Controller::mixerVolumeWrites(unsigned source) {
    return locked([&] { return mixer_.volumeWrites(source); });
}

std::uint8_t Envy24Controller::peakMeter(unsigned meter) {
    return locked([&] {
        // Runs the audio up to the present first, so the meter includes frames that were due but
        // not yet processed. This takes the state lock a second time, which the nesting depth in
        // the family's guard allows for.
        synchronize();
        return mixer_.peek(meter);
    });
}

}  // namespace sim
