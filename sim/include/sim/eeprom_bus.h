#pragma once
// The controller's serial EEPROM bus engine (control-block ports 0x10-0x13).
//
// Writing the device address starts a one-byte transfer: 0xA0 reads the byte at the byte
// address into the data port, 0xA1 writes the data port to the byte address. The busy bits
// (0-1 of the status port) are set at once and clear after the transfer time on the virtual
// clock. When no EEPROM is fitted, or another device address is used, nothing answers: the busy
// bits never clear until the next transfer or a reset.
//
// Threading: register handlers run under the controller's state lock, and so does its clock
// event (scheduled through the device context).

#include <cstdint>

#include "sim/clock.h"
#include "sim/device_context.h"
#include "sim/eeprom.h"
#include "sim/register_file.h"

namespace sim {

namespace eeprom_bus {
inline constexpr std::uint16_t kDeviceAddress = 0x10;
inline constexpr std::uint16_t kByteAddress = 0x11;
inline constexpr std::uint16_t kData = 0x12;
inline constexpr std::uint16_t kStatus = 0x13;
inline constexpr std::uint8_t kBusyBits = 0x03;
inline constexpr Nanos kDefaultTransferTime = 20 * kNanosPerMicro;
}  // namespace eeprom_bus

class EepromBus {
public:
    EepromBus(DeviceContext& context, SerialEeprom& eeprom);
    ~EepromBus();
    EepromBus(const EepromBus&) = delete;
    EepromBus& operator=(const EepromBus&) = delete;

    void addRegisters(RegisterFile& ccs);
    void reset();
    void setTransferTime(Nanos time) { transferTime_ = time; }
    bool busy() const;

private:
    void start(std::uint8_t deviceAddress);
    void complete();

    DeviceContext& context_;
    SerialEeprom& eeprom_;
    RegisterFile* ccs_ = nullptr;
    Nanos transferTime_ = eeprom_bus::kDefaultTransferTime;
    std::uint8_t pendingDevice_ = 0;
    Clock::EventId event_ = Clock::kNoEvent;
};

}  // namespace sim
