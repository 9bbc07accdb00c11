#pragma once
// The Plug and Play and power actions a user can apply to a board of a running machine.

#include <optional>
#include <string_view>

namespace machine {

enum class PnpAction {
    Stop,      // QueryStop, Stop
    Remove,    // QueryRemove, Remove
    Surprise,  // the board is pulled: SurpriseRemoval, Remove
    Sleep,     // the system sleeps: the board goes to D3
    Wake,      // the system wakes: the board goes to D0
};

// "stop", "remove", "surprise", "sleep", "wake".
std::string_view pnpActionName(PnpAction action);
std::optional<PnpAction> pnpActionFromName(std::string_view name);

}  // namespace machine
