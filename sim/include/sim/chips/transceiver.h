#pragma once
// The digital audio transceiver (S/PDIF or AES/EBU receiver and transmitter) on its 4-wire
// control port: select, clock, data in, and data out on a board input line.
//
// Protocol, most significant bit first, bits taken on rising clock edges while selected:
//  - write: chip address 0x20, the register, then values for that register and the following
//    ones (the register pointer steps on after every byte);
//  - read: a write transaction that sets the register pointer (0x20, register), a new select,
//    chip address 0x21, then the chip drives the pointed register's bits on its data-out line,
//    one bit after each falling clock edge, and steps the pointer after every byte.
// A transaction whose first byte is neither address is ignored to its end. While not driving,
// the data-out line floats high (a pull-up on the board).
//
// Registers: 128 of 8 bits. Register 127 holds the identification 0x71 and ignores writes.
// Registers 32-55 are the transmitted channel-status block, each byte stored with its bit order
// reversed (channel-status bit 0 of a byte in register bit 7). Register 4: bit 6 runs the
// receiver and transmitter, bit 0 makes the recovered input clock the board's clock master.
// Register 16 reads the receiver's state (our reading of the receiver error register): bit 4 is
// set while the receiver is not locked; it ignores writes.
//
// The receiver locks onto a digital input that is present at a rate it can follow
// (kLowestLockRate to kHighestLockRate) while it runs.
//
// Threading: none of its own; the board serialises signal changes, input changes and probes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/chips/board_signals.h"
#include "sim/chips/clocked_input.h"
#include "sim/model_notes.h"

namespace sim::chips {

class Transceiver : public SignalListener {
public:
    static constexpr unsigned kRegisterCount = 128;
    static constexpr std::uint8_t kWriteAddress = 0x20;
    static constexpr std::uint8_t kReadAddress = 0x21;
    static constexpr unsigned kIdentificationRegister = 127;
    static constexpr std::uint8_t kIdentification = 0x71;
    static constexpr unsigned kControlRegister = 4;
    static constexpr std::uint8_t kRunBit = 0x40;
    static constexpr std::uint8_t kInputClockMasterBit = 0x01;
    static constexpr unsigned kReceiverStateRegister = 16;
    static constexpr std::uint8_t kUnlockBit = 0x10;
    static constexpr unsigned kChannelStatusFirst = 32;
    static constexpr unsigned kChannelStatusBytes = 24;
    static constexpr std::uint32_t kLowestLockRate = 30000;
    static constexpr std::uint32_t kHighestLockRate = 200000;
    static constexpr Nanos kSetupTime = 10;

    struct Wiring {
        ChipSelect select;
        Signal clock;
        Signal dataIn;
    };

    Transceiver(Wiring wiring, ModelNotes& notes);

    void onSignals(const SignalChange& change) override;
    // The level the chip puts on its data-out line (the board's input line).
    bool dataOut() const;

    // What arrives at the digital input: its sample rate, or nothing.
    void setIncomingRate(std::optional<std::uint32_t> rate) { incomingRate_ = rate; }

    bool running() const;
    bool inputClockMaster() const;
    bool locked() const;
    // The rate the receiver recovered, while locked.
    std::optional<std::uint32_t> receivedRate() const;

    // Probes.
    std::uint8_t reg(unsigned index) const;
    std::array<std::uint8_t, kRegisterCount> registers() const;
    // The transmitted channel-status bytes in IEC 60958 order (bit 0 = first bit sent).
    std::array<std::uint8_t, kChannelStatusBytes> channelStatus() const;
    std::uint64_t setupViolations() const { return input_.setupViolations(); }

private:
    enum class Phase { Idle, Address, Pointer, WriteData, ReadData, Ignored };

    void byteReceived(std::uint8_t byte);
    void store(unsigned index, std::uint8_t value);

    Wiring wiring_;
    ModelNotes& notes_;
    ClockedInput input_;
    std::array<std::uint8_t, kRegisterCount> registers_{};
    std::optional<std::uint32_t> incomingRate_;
    Phase phase_ = Phase::Idle;
    unsigned pointer_ = 0;
    unsigned bits_ = 0;
    std::uint8_t shift_ = 0;
    // Read phase: bits driven of the current byte, and the level on the data-out line.
    unsigned bitsOut_ = 0;
    std::uint8_t outByte_ = 0;
    bool outLevel_ = true;
};

std::uint8_t reverseBits(std::uint8_t value);

}  // namespace sim::chips
