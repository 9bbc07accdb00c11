#pragma once
// The monitor-mixer part of a board's dump: the driver's settings block field by field, the
// controller's mixer words, routers and raw peak meters, and each output jack's recent peak.

#include <nlohmann/json.hpp>

class CEnvy24Hardware;

namespace sim::boards {
class Board;
}

namespace machine {

// Adds "settings" (when the board object exists), "mixerWords", "routing", "meters" and
// "jackPeaks" to `entry`.
void addMixerDump(nlohmann::json& entry, CEnvy24Hardware* hardware, sim::boards::Board& board);

}  // namespace machine
