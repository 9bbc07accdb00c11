#pragma once
// The controller's MIDI UART: a transmit and a receive byte queue behind the control block.
//
// Envy24 layout: 0x0C data, 0x0D command (write) / status (read; bit 6 = cannot accept a byte,
// bit 7 = no byte received). Envy24HT adds 0x0A (bytes waiting to be sent) and 0x0B (bytes
// waiting to be read); its 0x0D status reads like the Envy24's.
//
// Bytes leave the transmit queue at the MIDI wire rate (31250 baud, ten bits a byte: 320 µs): a
// byte written to an idle UART has left the wire 320 µs later, and each queued byte 320 µs after
// the one before it. The byte in the shift register still counts as queued. A byte that has left
// is visible to tests and goes to the board's MIDI-out listener with the time it left.
// Received bytes come from injectInput, at the moment their reception is complete (a test, or the
// board's MIDI-in jack, which keeps the wire's timing).
//
// Queue depths: 16 bytes to send on both controllers (the Envy24HT's transmit level reads 16 when
// full; the Envy24's status bit 6 is set from 16 on), 64 received bytes. A received byte that
// meets a full receive queue is lost and counted as an overrun; the bytes already queued stay.
//
// Commands follow the MPU-401 UART convention: 0xFF (reset) empties both queues and answers
// 0xFE; 0x3F (UART mode) answers 0xFE. Other commands are kept in the command log only.
// A byte written to a full transmit queue is dropped and noted as guest misuse.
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
    // Called under the controller's lock with each byte and the time it left the wire.
    using OutputListener = std::function<void(std::uint8_t byte, Nanos leftAt)>;
    void setOutputListener(OutputListener listener);
    std::vector<std::uint8_t> transmitted() const { return transmitted_; }
    std::vector<std::uint8_t> commands() const { return commands_; }
    std::size_t transmitQueued() const { return transmit_.size(); }
    std::size_t receiveQueued() const { return receive_.size(); }
    std::uint64_t receiveOverruns() const { return receiveOverruns_; }

private:
    std::uint8_t status() const;
    void writeData(std::uint8_t byte);
    void writeCommand(std::uint8_t command);
    std::uint8_t readData();
    void receive(std::uint8_t byte);
    void startShifting(Nanos from);
    void shiftOut(Nanos leftAt);

    DeviceContext& context_;
    Layout layout_;
    std::deque<std::uint8_t> transmit_;
    std::deque<std::uint8_t> receive_;
    std::vector<std::uint8_t> transmitted_;
    std::vector<std::uint8_t> commands_;
    std::uint8_t lastRead_ = 0;
    std::uint64_t receiveOverruns_ = 0;
    OutputListener outputListener_;
    Clock::EventId shiftEvent_ = Clock::kNoEvent;
};

}  // namespace sim
