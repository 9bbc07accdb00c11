// MIDI UART of the controller.
#include "sim/midi_uart.h"

namespace sim {

using namespace midi;

MidiUart::MidiUart(DeviceContext& context, Layout layout) : context_(context), layout_(layout) {}

MidiUart::~MidiUart() { context_.clock().cancel(shiftEvent_); }

void MidiUart::addRegisters(RegisterFile& ccs) {
    if (layout_ == Layout::Envy24Ht) {
        ccs.add({.name = "midi transmit level", .offset = kTransmitLevel, .width = 1,
                 .onRead = [this](std::uint32_t) {
                     return static_cast<std::uint32_t>(transmit_.size());
                 }});
        ccs.add({.name = "midi receive count", .offset = kReceiveCount, .width = 1,
                 .onRead = [this](std::uint32_t) {
                     return static_cast<std::uint32_t>(receive_.size());
                 }});
    }
    ccs.add({.name = "midi data", .offset = kData, .width = 1, .writable = 0xFF,
             .onRead = [this](std::uint32_t) { return std::uint32_t{readData()}; },
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 writeData(static_cast<std::uint8_t>(after));
             }});
    ccs.add({.name = "midi command/status", .offset = kCommandStatus, .width = 1, .writable = 0xFF,
             .onRead = [this](std::uint32_t) { return std::uint32_t{status()}; },
             .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                 writeCommand(static_cast<std::uint8_t>(after));
             }});
}

void MidiUart::reset() {
    context_.clock().cancel(shiftEvent_);
    shiftEvent_ = Clock::kNoEvent;
    transmit_.clear();
    receive_.clear();
    lastRead_ = 0;
}

std::uint8_t MidiUart::status() const {
    std::uint8_t value = 0;
    if (transmit_.size() >= kTransmitCapacity) value |= kStatusCannotAccept;
    if (receive_.empty()) value |= kStatusNothingReceived;
    return value;
}

void MidiUart::writeData(std::uint8_t byte) {
    if (transmit_.size() >= kTransmitCapacity) {
        context_.notes().misuse("MIDI byte written while the transmit queue is full");
        return;
    }
    transmit_.push_back(byte);
    startShifting();
}

void MidiUart::writeCommand(std::uint8_t command) {
    commands_.push_back(command);
    if (command == kCommandReset) {
        context_.clock().cancel(shiftEvent_);
        shiftEvent_ = Clock::kNoEvent;
        transmit_.clear();
        receive_.clear();
        receive(kAcknowledge);
    } else if (command == kCommandUartMode) {
        receive(kAcknowledge);
    }
}

std::uint8_t MidiUart::readData() {
    // Reading an empty queue repeats the last byte, as a latch would.
    if (receive_.empty()) return lastRead_;
    lastRead_ = receive_.front();
    receive_.pop_front();
    return lastRead_;
}

void MidiUart::receive(std::uint8_t byte) {
    if (receive_.size() >= kReceiveCapacity) {
        context_.notes().unimplemented("MIDI receive queue overflow: input byte lost");
        return;
    }
    receive_.push_back(byte);
}

void MidiUart::injectInput(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) receive(byte);
}

void MidiUart::setOutputListener(std::function<void(std::uint8_t)> listener) {
    outputListener_ = std::move(listener);
}

void MidiUart::startShifting() {
    if (shiftEvent_ != Clock::kNoEvent || transmit_.empty()) return;
    shiftEvent_ = context_.scheduleLocked(context_.clock().now() + kByteTime, [this] { shiftOut(); });
}

void MidiUart::shiftOut() {
    shiftEvent_ = Clock::kNoEvent;
    if (transmit_.empty()) return;
    const std::uint8_t byte = transmit_.front();
    transmit_.pop_front();
    transmitted_.push_back(byte);
    if (outputListener_) outputListener_(byte);
    startShifting();
}

}  // namespace sim
