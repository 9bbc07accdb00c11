#pragma once
// The control signals the chips of a board see: the controller's GPIO lines and, on the boards
// that carry one, the outputs of the 8-bit expander latch.
//
// A board's signal bus listens to the GPIO block, lets the expander latch react first, and then
// hands every chip one SignalChange (the levels before and after one register write, and the
// virtual time of the write). Chips decode their serial protocols from these changes; several
// lines may change in one write.

#include <cstdint>

#include "sim/clock.h"

namespace sim::chips {

// One control signal: GPIO line n is signal n (0-23); expander output bit n is signal 32 + n.
struct Signal {
    unsigned index = 0;
    constexpr bool operator==(const Signal&) const = default;
};
inline constexpr unsigned kExpanderSignalBase = 32;
constexpr Signal gpioLine(unsigned line) { return Signal{line}; }
constexpr Signal expanderBit(unsigned bit) { return Signal{kExpanderSignalBase + bit}; }

struct SignalLevels {
    std::uint64_t bits = 0;
    constexpr bool high(Signal s) const { return (bits >> s.index) & 1u; }
    constexpr std::uint32_t gpio() const { return static_cast<std::uint32_t>(bits & 0xFFFFFFu); }
    constexpr std::uint8_t expander() const {
        return static_cast<std::uint8_t>(bits >> kExpanderSignalBase);
    }
};

struct SignalChange {
    SignalLevels before;
    SignalLevels after;
    Nanos time = 0;

    constexpr bool rose(Signal s) const { return !before.high(s) && after.high(s); }
    constexpr bool fell(Signal s) const { return before.high(s) && !after.high(s); }
    constexpr bool changed(Signal s) const { return before.high(s) != after.high(s); }
};

// How a chip is selected. Chip selects on these boards are active low on one signal, or a
// multi-line select field on GPIO lines that carries the chip's number.
struct ChipSelect {
    enum class Kind { ActiveLow, Field } kind = Kind::ActiveLow;
    Signal line{};              // ActiveLow
    unsigned fieldShift = 0;    // Field: lowest GPIO line of the field
    unsigned fieldWidth = 0;
    unsigned fieldValue = 0;

    static constexpr ChipSelect activeLow(Signal s) { return {Kind::ActiveLow, s, 0, 0, 0}; }
    static constexpr ChipSelect field(unsigned shift, unsigned width, unsigned value) {
        return {Kind::Field, {}, shift, width, value};
    }
    constexpr bool active(SignalLevels levels) const {
        if (kind == Kind::ActiveLow) return !levels.high(line);
        const std::uint64_t mask = (std::uint64_t{1} << fieldWidth) - 1;
        return ((levels.bits >> fieldShift) & mask) == fieldValue;
    }
};

class SignalListener {
public:
    virtual ~SignalListener() = default;
    // Called on the thread that wrote the GPIO register, in write order.
    virtual void onSignals(const SignalChange& change) = 0;
};

}  // namespace sim::chips
