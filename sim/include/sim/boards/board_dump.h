#pragma once
// The board's probes as JSON, for the machine's --dump: gpio, eeprom, converters, transceiver,
// expander, fpga, legacy transmitter, external clocks, the output recordings (sample
// counts, not the samples) and, on boards with MIDI ports, what the MIDI jacks carried.
//
// Threading: as the probes (thread-safe).

#include <nlohmann/json.hpp>

#include "sim/boards/board.h"

namespace sim::boards {

nlohmann::json dumpBoard(Board& board);

}  // namespace sim::boards
