// MIDI UART of the controller.
#include "sim/midi_uart.h"

namespace sim {

using namespace midi;

MidiUart::MidiUart(DeviceContext& context, Layout layout) : context_(context), layout_(layout) {}

// The pending event captures this, so it must not outlive the UART.
MidiUart::~MidiUart() { context_.clock().cancel(shiftEvent_); }

void MidiUart::addRegisters(RegisterFile& ccs) {
    // The two queue counters exist only in the Envy24HT layout; the data and command registers are
    // added for every layout.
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

// Empties both queues and forgets the last byte read. The lists of transmitted bytes and commands,
// and the overrun count, are kept.
void MidiUart::reset() {
    context_.clock().cancel(shiftEvent_);
    shiftEvent_ = Clock::kNoEvent;
    transmit_.clear();
    receive_.clear();
    lastRead_ = 0;
}

// A set bit means "not possible": an idle UART with both queues empty reports only
// kStatusNothingReceived.
std::uint8_t MidiUart::status() const {
    std::uint8_t value = 0;
    if (transmit_.size() >= kTransmitCapacity) value |= kStatusCannotAccept;
    if (receive_.empty()) value |= kStatusNothingReceived;
    return value;
}

// A byte stays in the queue until it has fully left, so the one on the wire still takes up room
// and counts in the transmit level. When the queue is full the new byte is dropped and noted as
// misuse.
void MidiUart::writeData(std::uint8_t byte) {
    if (transmit_.size() >= kTransmitCapacity) {
        context_.notes().misuse("MIDI byte written while the transmit queue is full");
        return;
    }
    transmit_.push_back(byte);
    // Does nothing while a byte is already on the wire; shiftOut() then carries on with the queue.
    startShifting(context_.clock().now());
}

void MidiUart::writeCommand(std::uint8_t command) {
    commands_.push_back(command);
    if (command == kCommandReset) {
        context_.clock().cancel(shiftEvent_);
        shiftEvent_ = Clock::kNoEvent;
        transmit_.clear();
        receive_.clear();
        // The acknowledge is queued after the clearing, otherwise it would be thrown away with the
        // old input. It is then the only byte waiting. Unlike reset(), this command leaves
        // lastRead_ as it was.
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
    // On overflow the newest byte is lost and counted, and the queued ones stay. Input bytes and
    // acknowledges share this path and its limit.
    if (receive_.size() >= kReceiveCapacity) {
        ++receiveOverruns_;
        return;
    }
    receive_.push_back(byte);
}

void MidiUart::injectInput(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) receive(byte);
}

void MidiUart::setOutputListener(OutputListener listener) { outputListener_ = std::move(listener); }

// The next byte starts on the wire at `from`: the moment it was written to an idle UART, or the
// moment the byte before it left (not the moment the event happened to run, so nothing drifts).
void MidiUart::startShifting(Nanos from) {
    // At most one shift event exists at a time, which keeps the bytes in order and one byte time
    // apart.
    if (shiftEvent_ != Clock::kNoEvent || transmit_.empty()) return;
    const Nanos leftAt = from + kByteTime;
    shiftEvent_ = context_.scheduleLocked(leftAt, [this, leftAt] { shiftOut(leftAt); });
}

void MidiUart::shiftOut(Nanos leftAt) {
    shiftEvent_ = Clock::kNoEvent;
    if (transmit_.empty()) return;
    const std::uint8_t byte = transmit_.front();
    transmit_.pop_front();
    transmitted_.push_back(byte);
    if (outputListener_) outputListener_(byte, leftAt);
    // Passing leftAt rather than the current time keeps the spacing exact: with T for kByteTime,
    // three bytes queued together at time 0 on an idle UART leave at T, 2T and 3T.
    startShifting(leftAt);
}

}  // namespace sim
