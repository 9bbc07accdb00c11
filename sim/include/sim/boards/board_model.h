#pragma once
// The board models the simulation can build, and their command-line names.
//
// Second revisions ("-r2") carry the digital transceiver; otherwise they have the same PCI
// identity as the first revision.

#include <array>
#include <optional>
#include <string_view>

namespace sim::boards {

enum class BoardModel {
    Tarn,
    TarnR2,
    Ford,
    Brook,
    BrookR2,
    Rill,
    Mere,
    Tdif,
    Qlink,
    Weir,
    Fell,
    Loch,
    Merlin,
    Saker,
    Kestrel,
};

inline constexpr std::array<BoardModel, 15> kAllBoardModels = {
    BoardModel::Tarn,  BoardModel::TarnR2, BoardModel::Ford,   BoardModel::Brook,
    BoardModel::BrookR2, BoardModel::Rill, BoardModel::Mere,   BoardModel::Tdif,
    BoardModel::Qlink, BoardModel::Weir,   BoardModel::Fell,   BoardModel::Loch,
    BoardModel::Merlin, BoardModel::Saker, BoardModel::Kestrel,
};

// "tarn", "tarn-r2", "ford", ... "kestrel".
std::string_view commandLineName(BoardModel model);
std::optional<BoardModel> boardModelFromName(std::string_view name);

}  // namespace sim::boards
