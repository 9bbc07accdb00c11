#include "machine/machine_config.h"
#include "machine/pnp_action.h"

#include <algorithm>
#include <array>
#include <utility>

namespace machine {
namespace {

constexpr std::array<std::pair<OsLevel, std::string_view>, 3> kOsNames{{
    {OsLevel::WindowsXp, "xp"},
    {OsLevel::WindowsVista, "vista"},
    {OsLevel::Windows98, "98"},
}};

constexpr std::array<std::pair<PnpAction, std::string_view>, 5> kPnpNames{{
    {PnpAction::Stop, "stop"},
    {PnpAction::Remove, "remove"},
    {PnpAction::Surprise, "surprise"},
    {PnpAction::Sleep, "sleep"},
    {PnpAction::Wake, "wake"},
}};

template <typename Table, typename Value>
std::string_view nameIn(const Table& table, Value value) {
    for (const auto& [v, name] : table) {
        if (v == value) {
            return name;
        }
    }
    return "?";
}

template <typename Value, typename Table>
std::optional<Value> valueIn(const Table& table, std::string_view name) {
    for (const auto& [v, n] : table) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

}  // namespace

bool hasClockInput(sim::boards::BoardModel model, sim::boards::ExternalSource source) {
    const auto& profile = sim::boards::profileOf(model);
    if (source == sim::boards::ExternalSource::DigitalInput) {
        return profile.digitalInput;
    }
    return std::find(profile.externalSources.begin(), profile.externalSources.end(), source) !=
           profile.externalSources.end();
}

std::string_view osLevelName(OsLevel os) { return nameIn(kOsNames, os); }
std::optional<OsLevel> osLevelFromName(std::string_view name) {
    return valueIn<OsLevel>(kOsNames, name);
}
std::string_view pnpActionName(PnpAction action) { return nameIn(kPnpNames, action); }
std::optional<PnpAction> pnpActionFromName(std::string_view name) {
    return valueIn<PnpAction>(kPnpNames, name);
}

}  // namespace machine
