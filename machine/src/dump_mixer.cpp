// The monitor mixer in kestrel-machine --dump.
#include "dump_mixer.h"

#include <cmath>
#include <string>

#include "board/envy24_hardware.h"
#include "sim/boards/board.h"
#include "sim/envy24.h"
#include "sim/envy24ht.h"
#include "sim/monitor_mixer.h"
#include "sim/peak_meters.h"

namespace machine {
namespace {

constexpr double kNoSignalDb = -144.0;
constexpr double kFullScale = 2147483648.0;

template <typename T, std::size_t N>
nlohmann::json list(const T (&values)[N]) {
    nlohmann::json out = nlohmann::json::array();
    for (const T& v : values) out.push_back(v);
    return out;
}

nlohmann::json settingsOf(const kestrel::KESTREL_SETTINGS& s) {
    using kestrel::ReadMask64;
    return {
        {"adcLevels", list(s.AdcLevel)},
        {"dacLevels", list(s.DacLevel)},
        {"inputMixerLevels", list(s.InputMixerLevel)},
        {"inputMixerPans", list(s.InputMixerPan)},
        {"swReturnLevels", list(s.SwReturnLevel)},
        {"swReturnPans", list(s.SwReturnPan)},
        {"mixerOutputLevels", list(s.MixerOutputLevel)},
        {"outputSources", list(s.OutputSource)},
        {"syncSource", s.SyncSource},
        {"sampleRate", s.SampleRate},
        {"bufferSize", s.BufferSize},
        {"reserved156", s.Reserved156},
        {"soloMask", ReadMask64(s.SoloMask)},
        {"muteMask", ReadMask64(s.MuteMask)},
        {"linkMask", ReadMask64(s.LinkMask)},
        {"effectiveMuteMask", ReadMask64(s.EffectiveMuteMask)},
        {"externalClockStatus", s.ExternalClockStatus},
        {"outputDim", s.OutputDim},
        {"outputMute", s.OutputMute},
        {"directMonitorDisable", s.DirectMonitorDisable},
        {"spdif",
         {{"mode", s.Spdif.Mode},
          {"dataType", s.Spdif.DataType},
          {"emphasis", s.Spdif.Emphasis},
          {"copyProtection", s.Spdif.CopyProtection},
          {"generation", s.Spdif.Generation}}},
        {"inputInversionMask", s.InputInversionMask},
        {"spdifSource", s.SpdifSource},
        {"channel910Source", s.Channel910Source},
        {"reserved228", s.Reserved228},
    };
}

double dbfs(std::uint32_t peak) {
    return peak == 0 ? kNoSignalDb : std::round(2000.0 * std::log10(peak / kFullScale)) / 100.0;
}

}  // namespace

void addMixerDump(nlohmann::json& entry, CEnvy24Hardware* hardware, sim::boards::Board& board) {
    if (hardware != nullptr) entry["settings"] = settingsOf(hardware->Settings());

    sim::Envy24Family& controller = board.controller();
    if (auto* envy24 = dynamic_cast<sim::Envy24Controller*>(&controller)) {
        nlohmann::json words = nlohmann::json::array();
        for (unsigned source = 0; source < sim::monitor_mixer::kSources; ++source)
            words.push_back(envy24->mixerVolume(source));
        entry["mixerWords"] = words;
        entry["routing"] = {{"analog", controller.multiTrackRegister(sim::monitor_mixer::kRouteAnalog)},
                            {"digital", controller.multiTrackRegister(sim::monitor_mixer::kRouteDigital)},
                            {"select", controller.multiTrackRegister(sim::monitor_mixer::kRouteSelect)}};
    } else {
        entry["mixerWords"] = nlohmann::json::array();  // the Envy24HT has no mixer
        entry["routing"] = {{"routing", controller.multiTrackRegister(sim::ht_router::kRouting)}};
    }

    nlohmann::json meters = nlohmann::json::array();
    for (unsigned meter = 0; meter < sim::peak_meters::kCount; ++meter) meters.push_back(controller.peakMeter(meter));
    entry["meters"] = meters;

    nlohmann::json peaks = nlohmann::json::object();
    const auto& profile = board.profile();
    for (unsigned n = 0; n < profile.analogOutputs.size(); ++n)
        peaks["analog" + std::to_string(n + 1)] = dbfs(board.recentPeak(sim::boards::OutputJack::analog(n)));
    if (profile.digitalOutput) {
        peaks["digitalLeft"] = dbfs(board.recentPeak(sim::boards::OutputJack::digital(0)));
        peaks["digitalRight"] = dbfs(board.recentPeak(sim::boards::OutputJack::digital(1)));
    }
    entry["jackPeaks"] = peaks;
}

}  // namespace machine
