#pragma once
// The readable overview of a running machine (kestrel-machine --summary, `make run`): each
// board's slot, model, device state, ModelCode, power state and what the board carries.

#include <string>
#include <string_view>

namespace machine {

class Machine;

std::string summaryText(Machine& machine);
// "added", "started", ... for the adapter's device states 0-7.
std::string_view deviceStateName(unsigned state);

}  // namespace machine
