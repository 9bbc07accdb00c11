#pragma once
// The board's 256-byte serial EEPROM on the controller's EEPROM bus, or its absence.
//
// The controller's bus engine calls readByte/writeByte once a transfer completes; an absent
// EEPROM never answers (the bus stays busy). Tests read the contents and the access counts.
//
// Threading: thread-safe.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

class SerialEeprom {
public:
    static constexpr unsigned kSize = 256;
    static constexpr std::uint8_t kDeviceAddressRead = 0xA0;
    static constexpr std::uint8_t kDeviceAddressWrite = 0xA1;
    static constexpr std::uint8_t kErasedByte = 0xFF;

    // An absent EEPROM.
    static SerialEeprom absent();
    // A fitted EEPROM holding `image` from byte 0; the rest reads as erased (0xFF). An image
    // longer than 256 bytes is cut at 256.
    static SerialEeprom withContents(const std::vector<std::uint8_t>& image);

    SerialEeprom(const SerialEeprom& other);
    SerialEeprom& operator=(const SerialEeprom& other);

    bool present() const { return present_; }

    // Bus side. Only valid when present.
    std::uint8_t readByte(std::uint8_t address);
    void writeByte(std::uint8_t address, std::uint8_t value);

    // Probes.
    std::array<std::uint8_t, kSize> contents() const;
    std::uint8_t at(std::uint8_t address) const;
    std::uint64_t readCount() const;
    std::uint64_t writeCount() const;
    std::uint64_t readCount(std::uint8_t address) const;

private:
    explicit SerialEeprom(bool present);

    bool present_;
    mutable std::mutex mutex_;
    std::array<std::uint8_t, kSize> bytes_{};
    std::array<std::uint64_t, kSize> reads_{};
    std::uint64_t writes_ = 0;
};

}  // namespace sim
