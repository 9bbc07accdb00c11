/*
 * Works out which external signal a board would take its clock from, given the levels on its
 * control lines and the state of its transceiver. The routing value picks the rule, and an empty
 * result means that the rule selects no external source. Where a rule consults both, the
 * transceiver's master bit is tested first and outranks the line levels.
 */
#include "sim/boards/clock_routing.h"

namespace sim::boards {
namespace {

using chips::expanderBit;
using chips::gpioLine;

constexpr chips::Signal kTarnDigitalSelect = gpioLine(4);    // high: digital input
constexpr chips::Signal kTarnR2WordClock = gpioLine(6);      // low: word clock
constexpr chips::Signal kFellWordClock = gpioLine(7);        // high: word clock
constexpr chips::Signal kTdifClockSelectLine = gpioLine(5);  // low, with E4 low: the TDIF bus
constexpr chips::Signal kTdifClockSelectBit = expanderBit(4);
constexpr chips::Signal kQlinkInternalBit = expanderBit(6);  // high: the board's own crystal

}  // namespace

std::optional<ExternalSource> routedClockSource(ClockRouting routing, chips::SignalLevels levels,
                                                const chips::Transceiver* transceiver) {
    // A null transceiver counts as not being clock master, so boards without one fall through to
    // the level tests.
    const bool receiverMaster = transceiver && transceiver->inputClockMaster();
    switch (routing) {
        case ClockRouting::None: return std::nullopt;
        case ClockRouting::DigitalInput: return ExternalSource::DigitalInput;
        case ClockRouting::QlinkBusOnly: return ExternalSource::QlinkBus;
        case ClockRouting::Transceiver:
            if (receiverMaster) return ExternalSource::DigitalInput;
            return std::nullopt;
        case ClockRouting::TarnLine4:
            // This rule ignores the transceiver and has no empty result: one of the two sources is
            // always chosen.
            return levels.high(kTarnDigitalSelect) ? ExternalSource::DigitalInput
                                                   : ExternalSource::WordClock;
        case ClockRouting::TarnR2:
            if (receiverMaster) return ExternalSource::DigitalInput;
            if (!levels.high(kTarnR2WordClock)) return ExternalSource::WordClock;
            return std::nullopt;
        case ClockRouting::Fell:
            if (receiverMaster) return ExternalSource::DigitalInput;
            if (levels.high(kFellWordClock)) return ExternalSource::WordClock;
            return std::nullopt;
        case ClockRouting::Tdif:
            if (receiverMaster) return ExternalSource::DigitalInput;
            // Both selects must be low; either one high leaves the board without an external
            // source.
            if (!levels.high(kTdifClockSelectLine) && !levels.high(kTdifClockSelectBit))
                return ExternalSource::TdifBus;
            return std::nullopt;
        case ClockRouting::Qlink:
            if (receiverMaster) return ExternalSource::DigitalInput;
            if (!levels.high(kQlinkInternalBit)) return ExternalSource::QlinkBus;
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace sim::boards
