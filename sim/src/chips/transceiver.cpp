/*
 * Models the serial register interface of a digital audio transceiver and its receiver lock. Each
 * selection starts with an address byte that chooses writing or reading; a write then sends a
 * register pointer followed by data. The pointer moves on after each byte and survives
 * deselection, so a read starts where an earlier transfer left it. Lock is not stored but derived
 * from the run bit and the incoming rate.
 */
#include "sim/chips/transceiver.h"

namespace sim::chips {

// Mirrors the byte: bit 0 moves to bit 7, so 0x06 becomes 0x60.
std::uint8_t reverseBits(std::uint8_t value) {
    std::uint8_t out = 0;
    for (int i = 0; i < 8; ++i) out = static_cast<std::uint8_t>(out | ((value >> i) & 1u) << (7 - i));
    return out;
}

Transceiver::Transceiver(Wiring wiring, ModelNotes& notes)
    : wiring_(wiring), notes_(notes), input_(wiring.clock, wiring.dataIn, kSetupTime) {
    // Set directly, because store() refuses writes to this register.
    registers_[kIdentificationRegister] = kIdentification;
}

void Transceiver::onSignals(const SignalChange& change) {
    const bool wasSelected = wiring_.select.active(change.before);
    const bool isSelected = wiring_.select.active(change.after);
    const std::optional<bool> bit = input_.sample(change);

    if (wasSelected && isSelected) {
        if (phase_ == Phase::ReadData) {
            // Output bits change on falling clock edges, so the first one after the address byte
            // presents bit 7 of the register.
            if (change.fell(wiring_.clock)) {
                // The step to the next register waits until another byte is really clocked out.
                if (bitsOut_ == 8) {
                    pointer_ = (pointer_ + 1) % kRegisterCount;
                    bitsOut_ = 0;
                }
                // Latched for the whole byte, so a change of lock halfway through cannot mix two
                // values.
                if (bitsOut_ == 0) outByte_ = reg(pointer_);
                outLevel_ = (outByte_ >> (7 - bitsOut_)) & 1u;
                ++bitsOut_;
            }
        } else if (bit && phase_ != Phase::Ignored) {
            shift_ = static_cast<std::uint8_t>(shift_ << 1 | (*bit ? 1u : 0u));
            if (++bits_ == 8) {
                byteReceived(shift_);
                bits_ = 0;
            }
        }
    }
    if (!wasSelected && isSelected) {
        phase_ = Phase::Address;
        bits_ = 0;
        shift_ = 0;
    }
    if (wasSelected && !isSelected) {
        // A fully read byte counts even if no further clock edge followed; a partly read one
        // leaves the pointer on its register.
        if (phase_ == Phase::ReadData && bitsOut_ == 8) pointer_ = (pointer_ + 1) % kRegisterCount;
        phase_ = Phase::Idle;
        outLevel_ = true;
    }
}

void Transceiver::byteReceived(std::uint8_t byte) {
    switch (phase_) {
        case Phase::Address:
            if (byte == kWriteAddress) {
                phase_ = Phase::Pointer;
            } else if (byte == kReadAddress) {
                phase_ = Phase::ReadData;
                bitsOut_ = 0;
            } else {
                phase_ = Phase::Ignored;
            }
            break;
        case Phase::Pointer:
            // An index past the end wraps around, which keeps every later access in range.
            pointer_ = byte % kRegisterCount;
            phase_ = Phase::WriteData;
            break;
        case Phase::WriteData:
            store(pointer_, byte);
            // Advances even when store() refused the write, so the bytes after a read-only
            // register still land in their own places.
            pointer_ = (pointer_ + 1) % kRegisterCount;
            break;
        default: break;
    }
}

void Transceiver::store(unsigned index, std::uint8_t value) {
    if (index == kIdentificationRegister || index == kReceiverStateRegister) {
        notes_.misuse("transceiver: write to read-only register " + std::to_string(index));
        return;
    }
    registers_[index] = value;
}

bool Transceiver::dataOut() const { return outLevel_; }

bool Transceiver::running() const { return registers_[kControlRegister] & kRunBit; }
// Reads the control bit alone, whether or not the transceiver is running.
bool Transceiver::inputClockMaster() const {
    return registers_[kControlRegister] & kInputClockMasterBit;
}

bool Transceiver::locked() const {
    // Both rate limits are inclusive, and an absent rate never locks.
    return running() && incomingRate_ && *incomingRate_ >= kLowestLockRate &&
           *incomingRate_ <= kHighestLockRate;
}

std::optional<std::uint32_t> Transceiver::receivedRate() const {
    if (!locked()) return std::nullopt;
    return incomingRate_;
}

std::uint8_t Transceiver::reg(unsigned index) const {
    // Computed at each read; the stored byte at this index is never shown. Zero means locked.
    if (index == kReceiverStateRegister) return locked() ? 0 : kUnlockBit;
    return registers_.at(index);
}

std::array<std::uint8_t, Transceiver::kRegisterCount> Transceiver::registers() const {
    auto out = registers_;
    // The copy holds the stored byte, so the live state is patched in.
    out[kReceiverStateRegister] = reg(kReceiverStateRegister);
    return out;
}

std::array<std::uint8_t, Transceiver::kChannelStatusBytes> Transceiver::channelStatus() const {
    std::array<std::uint8_t, kChannelStatusBytes> out{};
    for (unsigned k = 0; k < kChannelStatusBytes; ++k) {
        // The registers hold these bytes in the opposite bit order: register bit 7 is returned as
        // bit 0.
        out[k] = reverseBits(registers_[kChannelStatusFirst + k]);
    }
    return out;
}

}  // namespace sim::chips
