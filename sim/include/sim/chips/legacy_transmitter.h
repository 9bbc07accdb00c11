#pragma once
// The older digital-output transmitter of Orvik Tarn, Ford and Brook (first revisions): an
// 8-bit control word shifted in on rising edges of its clock line, with no select. The word in
// force is always the last eight bits shifted in, as on the shift register that holds it.
// It decodes nothing further: the word's meaning (consumer or professional, rate, non-audio) is
// left to whoever reads the probe.
//
// Threading: none of its own; the board serialises signal changes and probes.

#include <cstdint>

#include "sim/chips/board_signals.h"
#include "sim/chips/clocked_input.h"

namespace sim::chips {

class LegacyTransmitter : public SignalListener {
public:
    static constexpr Nanos kSetupTime = 10;

    LegacyTransmitter(Signal clock, Signal data) : input_(clock, data, kSetupTime) {}

    void onSignals(const SignalChange& change) override {
        if (const auto bit = input_.sample(change)) {
            word_ = static_cast<std::uint8_t>(word_ << 1 | (*bit ? 1u : 0u));
            ++bitsShifted_;
        }
    }

    std::uint8_t controlWord() const { return word_; }
    std::uint64_t bitsShifted() const { return bitsShifted_; }
    std::uint64_t setupViolations() const { return input_.setupViolations(); }

private:
    ClockedInput input_;
    std::uint8_t word_ = 0;
    std::uint64_t bitsShifted_ = 0;
};

}  // namespace sim::chips
