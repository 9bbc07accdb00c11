// The controller function as the PCI bus and the BIOS see it: configuration space, power
// states, BARs and the interrupt line.
#include "sim/envy24_family.h"

namespace sim {

// Fixed values go in with setRaw(), and the masks then open single bits to the guest; a bit
// without a mask stays read-only.
void Envy24Family::buildConfigSpace(std::uint32_t subsystem) {
    config_.setRaw(pci::kVendorId,
                   std::uint32_t{pci_ids::kVendorIcensemble} |
                       (std::uint32_t{identity_.deviceId} << 16),
                   4);
    // I/O, memory, bus master, parity and SERR responses, fast back-to-back, interrupt disable.
    constexpr std::uint16_t kCommandWritable = 0x0547;
    config_.setWritableBits(pci::kCommand, kCommandWritable, 2);
    config_.setRaw(pci::kStatus, pci::kStatusCapabilityList, 2);
    // The capability bit set above stays read-only, while the error bits clear when a one is
    // written to them.
    config_.setWriteOneToClearBits(pci::kStatus, pci::kStatusErrorBits, 2);
    constexpr std::uint32_t kClassMultimediaAudio = 0x04010000u;
    // The class code fills the upper three bytes and the revision the lowest: revision 0x02 gives
    // 0x04010002.
    config_.setRaw(pci::kRevisionAndClass, kClassMultimediaAudio | identity_.revision, 4);
    config_.setWritableBits(pci::kCacheLineSize, 0xFFFF, 2);
    // BAR numbers and sizes must agree with barSize(), which assignPorts() uses for alignment and
    // mapping.
    config_.defineIoBar(0, ccs::kBlockSize);
    config_.defineIoBar(1, kUnusedBarSize);
    config_.defineIoBar(2, kUnusedBarSize);
    config_.defineIoBar(3, identity_.multiTrackSize);
    config_.setRaw(pci::kSubsystem, subsystem, 4);
    config_.setRaw(pci::kCapabilitiesPointer, power::kCapabilityOffset, 1);
    config_.setWritableBits(pci::kInterruptLine, 0xFF, 1);
    config_.setRaw(pci::kInterruptPin, pci::kInterruptPinA, 1);
    config_.setWritableBits(controller_config::kLegacy, 0xFFFFFFFFu, 4);
    config_.setWritableBits(controller_config::kConfiguration, 0xFFFFFFFFu, 4);
    // Power-management capability, version 2, no next capability.
    constexpr std::uint32_t kCapabilityVersion2 = 0x00020000u;
    constexpr std::uint32_t kPmeEnable = 0x0100u;
    constexpr std::uint32_t kPmeStatus = 0x8000u;
    config_.setRaw(power::kCapabilityOffset, kCapabilityVersion2 | power::kCapabilityIdPowerManagement,
                   4);
    // The guest changes the power state through these bits, and configWrite() watches them.
    config_.setWritableBits(power::kControlStatus, kPmeEnable | power::kStateBits, 4);
    config_.setWriteOneToClearBits(power::kControlStatus, kPmeStatus, 4);
}

std::uint32_t Envy24Family::configRead(unsigned offset, unsigned width) {
    return locked([&] { return config_.read(offset, width); });
}

// Compares the state bits before and after the write without decoding offset and width, so a write
// of any size that touches them is noticed.
void Envy24Family::configWrite(unsigned offset, std::uint32_t value, unsigned width) {
    locked([&] {
        const auto before = static_cast<std::uint8_t>(config_.read(power::kControlStatus, 1) &
                                                      power::kStateBits);
        config_.write(offset, value, width);
        const auto after = static_cast<std::uint8_t>(config_.read(power::kControlStatus, 1) &
                                                     power::kStateBits);
        if (before == after) return;
        // Port access and the interrupt depend on this value, so leaving D0 also drops the line
        // when the guard ends.
        powerState_ = after;
        // Coming back from D3 loses the register contents, as after a chip reset, but
        // configuration space is kept. The engines are brought up to now first, and
        // onPowerTransition() then sees the blocks already reset.
        if (before == power::kD3 && after == power::kD0) {
            dma_.catchUp();
            resetAll();
        }
        onPowerTransition(before, after);
    });
}

std::uint32_t Envy24Family::barSize(ControllerBar bar) const {
    switch (bar) {
        case ControllerBar::Control: return ccs::kBlockSize;
        case ControllerBar::Unused1:
        case ControllerBar::Unused2: return kUnusedBarSize;
        case ControllerBar::MultiTrack: return identity_.multiTrackSize;
    }
    return 0;
}

// All or nothing: old mappings are released first, and any failure releases those made so far and
// returns false with the BAR registers unchanged.
bool Envy24Family::assignPorts(IoSpace& io, const std::array<Port, kBarCount>& bases) {
    releasePorts(io);
    for (unsigned i = 0; i < kBarCount; ++i) {
        const auto bar = static_cast<ControllerBar>(i);
        // The base must be a multiple of the block size: for a size of 0x20, base 0x1010 leaves
        // 0x10 and is refused.
        if ((bases[i] & (barSize(bar) - 1)) != 0 || !io.map(bases[i], barSize(bar), barDevice(bar))) {
            releasePorts(io);
            return false;
        }
        // Recorded block by block so that releasePorts() undoes exactly what was mapped.
        mapped_[i] = true;
        mappedBase_[i] = bases[i];
    }
    locked([&] {
        // Firmware set-up, not a guest write: it does not appear in the write log.
        for (unsigned i = 0; i < kBarCount; ++i) {
            config_.setRaw(static_cast<std::uint8_t>(pci::kBar0 + 4 * i),
                           std::uint32_t{bases[i]} | pci::kBarIoSpace, 4);
        }
        // Turns on I/O decoding in the command register and keeps its other bits.
        const std::uint32_t command = config_.read(pci::kCommand, 2) | pci::kCommandIoSpace;
        config_.setRaw(pci::kCommand, command, 2);
    });
    return true;
}

// Can be called repeatedly, since the flags are cleared. The BAR registers keep their last values.
void Envy24Family::releasePorts(IoSpace& io) {
    for (unsigned i = 0; i < kBarCount; ++i) {
        if (mapped_[i]) io.unmap(mappedBase_[i]);
        mapped_[i] = false;
    }
}

// Returns what the BAR register holds now, which a guest may have rewritten, and not the base in
// mappedBase_. The mask removes the two low flag bits.
Port Envy24Family::barBase(ControllerBar bar) {
    const auto offset = static_cast<std::uint8_t>(pci::kBar0 + 4 * static_cast<unsigned>(bar));
    return static_cast<Port>(locked([&] { return config_.read(offset, 4); }) & 0xFFFCu);
}

void Envy24Family::connectInterrupt(InterruptLine& line) {
    locked([&] {
        // A request still pending on the old line has to be withdrawn before the pointer is
        // replaced.
        if (line_ != nullptr && line_->drive(this, false)) line_->announce();
        line_ = &line;
        // The new line has seen no request yet, so the guard drives it on exit if an interrupt is
        // wanted.
        lineAsserted_ = false;
        config_.setRaw(pci::kInterruptLine, line.irq(), 1);
    });
}

}  // namespace sim
