// Serial EEPROM contents and access counts.
#include "sim/eeprom.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

// An absent part is filled with erased bytes too, so contents() and at() work on it; only the bus
// accesses check for presence.
SerialEeprom::SerialEeprom(bool present) : present_(present) { bytes_.fill(kErasedByte); }

SerialEeprom SerialEeprom::absent() { return SerialEeprom(false); }

// A short image leaves the remaining bytes erased, and a long one is cut off at kSize.
SerialEeprom SerialEeprom::withContents(const std::vector<std::uint8_t>& image) {
    SerialEeprom eeprom(true);
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), kSize), eeprom.bytes_.begin());
    return eeprom;
}

// The new object gets its own mutex; holding the source's lock makes contents and counters one
// consistent snapshot.
SerialEeprom::SerialEeprom(const SerialEeprom& other) {
    std::lock_guard lock(other.mutex_);
    present_ = other.present_;
    bytes_ = other.bytes_;
    reads_ = other.reads_;
    writes_ = other.writes_;
}

SerialEeprom& SerialEeprom::operator=(const SerialEeprom& other) {
    if (this == &other) return *this;
    // Takes both mutexes without risk of deadlock when two threads assign in opposite directions.
    // The self-assignment test has to come first, or the same mutex would be locked twice.
    std::scoped_lock lock(mutex_, other.mutex_);
    present_ = other.present_;
    bytes_ = other.bytes_;
    reads_ = other.reads_;
    writes_ = other.writes_;
    return *this;
}

// Counted per address, unlike at() and contents(), which look at the bytes without changing the
// counts.
std::uint8_t SerialEeprom::readByte(std::uint8_t address) {
    if (!present_) throw std::logic_error("read from an absent EEPROM");
    std::lock_guard lock(mutex_);
    ++reads_[address];
    return bytes_[address];
}

void SerialEeprom::writeByte(std::uint8_t address, std::uint8_t value) {
    if (!present_) throw std::logic_error("write to an absent EEPROM");
    std::lock_guard lock(mutex_);
    // Counts every write, including one that stores the value already there.
    ++writes_;
    bytes_[address] = value;
}

std::array<std::uint8_t, SerialEeprom::kSize> SerialEeprom::contents() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::uint8_t SerialEeprom::at(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    return bytes_[address];
}

std::uint64_t SerialEeprom::readCount() const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    for (std::uint64_t n : reads_) total += n;
    return total;
}

std::uint64_t SerialEeprom::readCount(std::uint8_t address) const {
    std::lock_guard lock(mutex_);
    return reads_[address];
}

std::uint64_t SerialEeprom::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

}  // namespace sim
