#pragma once
// Sampling of a serial data line on the rising edge of its clock line, shared by every chip
// that listens to a clocked serial interface.
//
// A bit is taken on each rising clock edge, at the level the data line had before the write
// that raised the clock: a data change in the same write comes too late for that edge, as it
// would on the wire. The time from the last data change to the edge is checked against the
// chip's setup time; shorter setups are counted (the sampled bit is still the settled level).

#include <cstdint>
#include <optional>

#include "sim/chips/board_signals.h"

namespace sim::chips {

class ClockedInput {
public:
    ClockedInput(Signal clock, Signal data, Nanos setupTime)
        : clock_(clock), data_(data), setupTime_(setupTime) {}

    // The bit sampled by this change, if the clock rose in it.
    std::optional<bool> sample(const SignalChange& change) {
        std::optional<bool> bit;
        if (change.rose(clock_)) {
            if (change.changed(data_) || change.time - lastDataChange_ < setupTime_) ++setupViolations_;
            bit = change.before.high(data_);
        }
        if (change.changed(data_)) lastDataChange_ = change.time;
        return bit;
    }

    Signal clock() const { return clock_; }
    Signal data() const { return data_; }
    std::uint64_t setupViolations() const { return setupViolations_; }

private:
    Signal clock_;
    Signal data_;
    Nanos setupTime_;
    Nanos lastDataChange_ = 0;
    std::uint64_t setupViolations_ = 0;
};

}  // namespace sim::chips
