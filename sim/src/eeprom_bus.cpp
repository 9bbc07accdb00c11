// The controller's EEPROM bus engine. The transfer time stands for the serial clocking of one
// byte (address phase and data) on the two-wire bus; the model does not clock individual bits.
#include "sim/eeprom_bus.h"

namespace sim {

using namespace eeprom_bus;

EepromBus::EepromBus(DeviceContext& context, SerialEeprom& eeprom)
    : context_(context), eeprom_(eeprom) {}

EepromBus::~EepromBus() { context_.clock().cancel(event_); }

void EepromBus::addRegisters(RegisterFile& ccs) {
    ccs_ = &ccs;
    ccs.add({.name = "eeprom device address", .offset = kDeviceAddress, .width = 1,
             .writable = 0xFF,
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 start(static_cast<std::uint8_t>(after));
             }});
    ccs.add({.name = "eeprom byte address", .offset = kByteAddress, .width = 1, .writable = 0xFF});
    ccs.add({.name = "eeprom data", .offset = kData, .width = 1, .writable = 0xFF});
    ccs.add({.name = "eeprom status", .offset = kStatus, .width = 1});
}

void EepromBus::reset() {
    context_.clock().cancel(event_);
    event_ = Clock::kNoEvent;
    pendingDevice_ = 0;
}

bool EepromBus::busy() const { return (ccs_->stored(kStatus) & kBusyBits) != 0; }

void EepromBus::start(std::uint8_t deviceAddress) {
    Clock& clock = context_.clock();
    clock.cancel(event_);
    event_ = Clock::kNoEvent;
    pendingDevice_ = deviceAddress;
    ccs_->setStored(kStatus, kBusyBits);
    const bool answers = eeprom_.present() && (deviceAddress == SerialEeprom::kDeviceAddressRead ||
                                               deviceAddress == SerialEeprom::kDeviceAddressWrite);
    // Nothing on the bus acknowledges: the engine keeps waiting, busy stays set.
    if (!answers) return;
    event_ = context_.scheduleLocked(clock.now() + transferTime_, [this] { complete(); });
}

void EepromBus::complete() {
    event_ = Clock::kNoEvent;
    const auto address = static_cast<std::uint8_t>(ccs_->stored(kByteAddress));
    if (pendingDevice_ == SerialEeprom::kDeviceAddressRead) {
        ccs_->setStored(kData, eeprom_.readByte(address));
    } else {
        eeprom_.writeByte(address, static_cast<std::uint8_t>(ccs_->stored(kData)));
    }
    ccs_->setStored(kStatus, 0);
}

}  // namespace sim
