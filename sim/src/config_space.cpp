// PCI configuration space with per-bit write masks and a write log.
#include <stdexcept>

#include "sim/pci_bus.h"

namespace sim {

ConfigSpace::ConfigSpace() { bytes_.fill(0); }

// Any offset is accepted whatever its alignment, so a 2-byte access at an odd offset passes as
// long as its last byte lies inside the space.
bool ConfigSpace::inRange(unsigned offset, unsigned width) {
    return (width == 1 || width == 2 || width == 4) && offset + width <= kSize;
}

// Set-up path: it stores the value low byte first and bypasses both the write masks and the log,
// so read-only fields can be filled. 0x1234 with width 2 puts 0x34 at offset and 0x12 at offset +
// 1.
void ConfigSpace::setRaw(std::uint8_t offset, std::uint32_t value, unsigned width) {
    if (!inRange(offset, width)) throw std::out_of_range("config space set-up out of range");
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < width; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ConfigSpace::setWritableBits(std::uint8_t offset, std::uint32_t mask, unsigned width) {
    if (!inRange(offset, width)) throw std::out_of_range("config space set-up out of range");
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < width; ++i) writable_[offset + i] = static_cast<std::uint8_t>(mask >> (8 * i));
}

void ConfigSpace::setWriteOneToClearBits(std::uint8_t offset, std::uint32_t mask, unsigned width) {
    if (!inRange(offset, width)) throw std::out_of_range("config space set-up out of range");
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < width; ++i) {
        writeOneToClear_[offset + i] = static_cast<std::uint8_t>(mask >> (8 * i));
    }
}

void ConfigSpace::defineIoBar(unsigned index, std::uint32_t size) {
    // A power of two shares no bit with itself minus one; the address mask below relies on that.
    if (index >= pci::kBarCount || size < 4 || (size & (size - 1)) != 0) {
        throw std::invalid_argument("bad I/O BAR definition");
    }
    const auto offset = static_cast<std::uint8_t>(pci::kBar0 + 4 * index);
    setRaw(offset, pci::kBarIoSpace, 4);
    // I/O BARs decode 16 address bits on a PC; the upper bits read 0.
    setWritableBits(offset, 0x0000FFFFu & ~(size - 1), 4);
}

std::uint32_t ConfigSpace::read(unsigned offset, unsigned width) const {
    // A rejected read returns 32 one bits whatever the width, like a PCI access that nobody
    // answers.
    if (!inRange(offset, width)) return 0xFFFFFFFFu;
    std::lock_guard lock(mutex_);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= std::uint32_t{bytes_[offset + i]} << (8 * i);
    return value;
}

void ConfigSpace::write(unsigned offset, std::uint32_t value, unsigned width) {
    std::lock_guard lock(mutex_);
    // Logged before the range check, so a write that changes nothing still shows up in the log.
    log_.push_back(Write{static_cast<std::uint8_t>(offset), width, value});
    if (!inRange(offset, width)) return;
    for (unsigned i = 0; i < width; ++i) {
        const auto in = static_cast<std::uint8_t>(value >> (8 * i));
        std::uint8_t& byte = bytes_[offset + i];
        const std::uint8_t keep = static_cast<std::uint8_t>(~writable_[offset + i]);
        // With byte 0xA5, writable 0x0F and input 0x9C this gives 0xA0 | 0x0C = 0xAC.
        byte = static_cast<std::uint8_t>((byte & keep) | (in & writable_[offset + i]));
        // Clearing comes after the merge, so a bit set in both masks ends up 0 when a 1 is
        // written. Continuing the example, a write-one-to-clear mask of 0x80 turns 0xAC into 0x2C.
        byte = static_cast<std::uint8_t>(byte & ~(in & writeOneToClear_[offset + i]));
    }
}

std::vector<ConfigSpace::Write> ConfigSpace::writeLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void ConfigSpace::clearWriteLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::uint32_t PciFunction::configRead(unsigned offset, unsigned width) {
    return config().read(offset, width);
}

void PciFunction::configWrite(unsigned offset, std::uint32_t value, unsigned width) {
    config().write(offset, value, width);
}

}  // namespace sim
