#pragma once
// The 8-bit expander latch of Orvik TDIF and Orvik Q-LINK: a serial-in shift register whose
// parallel outputs drive board signals (converter and transceiver selects, clock-select and
// channel-source bits). Bits are shifted in, most significant first, on rising edges of the
// shift clock; a rising edge of the latch line copies the shift register to the outputs. The
// outputs come up high (the board pulls them up until the first latch), so nothing is selected
// at power-on.
//
// Threading: none of its own; the board serialises signal changes and probes.

#include <cstdint>

#include "sim/chips/board_signals.h"
#include "sim/chips/clocked_input.h"

namespace sim::chips {

class ExpanderLatch {
public:
    static constexpr std::uint8_t kPowerOnOutputs = 0xFF;
    static constexpr Nanos kSetupTime = 5;

    ExpanderLatch(Signal shiftClock, Signal data, Signal latch)
        : input_(shiftClock, data, kSetupTime), latch_(latch) {}

    // Returns true when the outputs were latched in this change. The GPIO change is seen
    // before any chip that depends on the outputs.
    bool onGpio(const SignalChange& change) {
        if (const auto bit = input_.sample(change)) {
            shift_ = static_cast<std::uint8_t>(shift_ << 1 | (*bit ? 1u : 0u));
            ++bitsShifted_;
        }
        if (change.rose(latch_)) {
            outputs_ = shift_;
            ++latchCount_;
            return true;
        }
        return false;
    }

    std::uint8_t outputs() const { return outputs_; }
    std::uint8_t shiftRegister() const { return shift_; }
    std::uint64_t latchCount() const { return latchCount_; }
    std::uint64_t bitsShifted() const { return bitsShifted_; }
    std::uint64_t setupViolations() const { return input_.setupViolations(); }

private:
    ClockedInput input_;
    Signal latch_;
    std::uint8_t shift_ = 0;
    std::uint8_t outputs_ = kPowerOnOutputs;
    std::uint64_t latchCount_ = 0;
    std::uint64_t bitsShifted_ = 0;
};

}  // namespace sim::chips
