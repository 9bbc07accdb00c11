#pragma once
// Which external clock a board hands to the controller's external clock input, from its
// clock-select lines, expander bits and the transceiver's clock-master bit.

#include <optional>

#include "sim/boards/board_profile.h"
#include "sim/chips/board_signals.h"
#include "sim/chips/transceiver.h"

namespace sim::boards {

// nullopt: nothing is routed (the board runs from its own crystal).
std::optional<ExternalSource> routedClockSource(ClockRouting routing, chips::SignalLevels levels,
                                                const chips::Transceiver* transceiver);

}  // namespace sim::boards
