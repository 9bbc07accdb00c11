#pragma once
// The controller's MIDI UART: a transmit and a receive byte queue behind the control block.
//
// Envy24 layout: 0x0C data, 0x0D command (write) / status (read; bit 6 = cannot accept a byte,
// bit 7 = no byte received). Envy24HT adds 0x0A (bytes waiting to be sent) and 0x0B (bytes
// waiting to be read); its 0x0D status reads like the Envy24's.
//
// Bytes leave the transmit queue at the MIDI wire rate (31250 baud, ten bits a byte: 320 µs) and
// are then visible to tests and to the board's MIDI-out listener. Received bytes come from
// injectInput (a test or the board's MIDI-in jack).
//
// Commands follow the MPU-401 UART convention: 0xFF (reset) empties both queues and answers
// 0xFE; 0x3F (UART mode) answers 0xFE. Other commands are kept in the command log only.
// A byte written to a full transmit queue, or arriving at a full receive queue, is dropped and
// noted (the first is guest misuse, the second a fact of the wire).
//
// Threading: register handlers and the public members run under the controller's state lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "sim/device_context.h"
#include "sim/register_file.h"

namespace sim {

namespace midi {
inline constexpr std::uint16_t kTransmitLevel = 0x0A;  // Envy24HT only
inline constexpr std::uint16_t kReceiveCount = 0x0B;   // Envy24HT only
inline constexpr std::uint16_t kData = 0x0C;
inline constexpr std::uint16_t kCommandStatus = 0x0D;
inline constexpr std::uint8_t kStatusCannotAccept = 0x40;
inline constexpr std::uint8_t kStatusNothingReceived = 0x80;
inline constexpr std::uint8_t kCommandReset = 0xFF;
inline constexpr std::uint8_t kCommandUartMode = 0x3F;
inline constexpr std::uint8_t kAcknowledge = 0xFE;
inline constexpr std::size_t kTransmitCapacity = 16;
inline constexpr std::size_t kReceiveCapacity = 64;
inline constexpr Nanos kByteTime = 320 * kNanosPerMicro;
}  // namespace midi

class MidiUart {
public:
    enum class Layout { Envy24, Envy24Ht };

    MidiUart(DeviceContext& context, Layout layout);
    ~MidiUart();
    MidiUart(const MidiUart&) = delete;
    MidiUart& operator=(const MidiUart&) = delete;

    void addRegisters(RegisterFile& ccs);
    void reset();

    // Board and test side.
    void injectInput(std::span<const std::uint8_t> bytes);
    void setOutputListener(std::function<void(std::uint8_t)> listener);
    std::vector<std::uint8_t> transmitted() const { return transmitted_; }
    std::vector<std::uint8_t> commands() const { return commands_; }
    std::size_t transmitQueued() const { return transmit_.size(); }
    std::size_t receiveQueued() const { return receive_.size(); }

private:
    std::uint8_t status() const;
    void writeData(std::uint8_t byte);
    void writeCommand(std::uint8_t command);
    std::uint8_t readData();
    void receive(std::uint8_t byte);
    void startShifting();
    void shiftOut();

    DeviceContext& context_;
    Layout layout_;
    std::deque<std::uint8_t> transmit_;
    std::deque<std::uint8_t> receive_;
    std::vector<std::uint8_t> transmitted_;
    std::vector<std::uint8_t> commands_;
    std::uint8_t lastRead_ = 0;
    std::function<void(std::uint8_t)> outputListener_;
    Clock::EventId shiftEvent_ = Clock::kNoEvent;
};

}  // namespace sim
