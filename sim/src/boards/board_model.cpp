/*
 * Maps board models to their command-line names and back through one table, so both directions
 * agree. Matching is exact and case-sensitive; a failed lookup gives "unknown" one way and nullopt
 * the other.
 */
#include "sim/boards/board_model.h"

#include <utility>

namespace sim::boards {
namespace {

// Keep the array size equal to the entry count: a spare element would have an empty name, which
// boardModelFromName would match for empty input.
constexpr std::array<std::pair<BoardModel, std::string_view>, 15> kNames = {{
    {BoardModel::Tarn, "tarn"},     {BoardModel::TarnR2, "tarn-r2"}, {BoardModel::Ford, "ford"},
    {BoardModel::Brook, "brook"},   {BoardModel::BrookR2, "brook-r2"}, {BoardModel::Rill, "rill"},
    {BoardModel::Mere, "mere"},     {BoardModel::Tdif, "tdif"},     {BoardModel::Qlink, "qlink"},
    {BoardModel::Weir, "weir"},     {BoardModel::Fell, "fell"},     {BoardModel::Loch, "loch"},
    {BoardModel::Merlin, "merlin"}, {BoardModel::Saker, "saker"},   {BoardModel::Kestrel, "kestrel"},
}};

}  // namespace

std::string_view commandLineName(BoardModel model) {
    for (const auto& [m, name] : kNames) {
        if (m == model) return name;
    }
    return "unknown";
}

std::optional<BoardModel> boardModelFromName(std::string_view name) {
    for (const auto& [m, n] : kNames) {
        if (n == name) return m;
    }
    return std::nullopt;
}

}  // namespace sim::boards
