// The machine's state as one JSON document (kestrel-machine --dump).
#include "core/adapter.h"
#include "machine/machine.h"

#include "dump_filters.h"
#include "dump_mixer.h"
#include "machine/pci_identity.h"
#include "nt/kernel.h"
#include "sim/boards/board.h"
#include "sim/boards/board_dump.h"
#include "sim/envy24_family.h"

namespace machine {
namespace {

// Configuration 0x84 bits 0-1, read from the function itself so a pulled board still answers.
unsigned powerStateOf(sim::boards::Board& board) {
    return board.controller().config().read(sim::power::kControlStatus, 4) & sim::power::kStateBits;
}

// The multi-track rate register (MT 0x01), the same on both controllers.
constexpr std::uint16_t kRateRegister = 0x01;

constexpr std::pair<sim::DmaEngineId, const char*> kDmaEngines[] = {
    {sim::DmaEngineId::Playback, "playback"},
    {sim::DmaEngineId::Capture, "capture"},
    {sim::DmaEngineId::DigitalCapture, "digitalCapture"},
    {sim::DmaEngineId::DigitalPlayback, "digitalPlayback"},
};

nlohmann::json dmaOf(sim::Envy24Family& controller) {
    nlohmann::json engines = nlohmann::json::object();
    for (const auto& [id, name] : kDmaEngines) {
        if (!controller.hasDmaEngine(id)) {
            continue;
        }
        const sim::DmaEngineProbe p = controller.dma(id);
        engines[name] = {{"running", p.running},          {"paused", p.paused},
                         {"address", p.address},          {"size", p.size},
                         {"count", p.count},              {"framesMoved", p.framesMoved},
                         {"periodsCompleted", p.periodsCompleted}};
    }
    return engines;
}

}  // namespace

nlohmann::json Machine::dump() {
    requirePoweredOn();
    nlohmann::json boards = nlohmann::json::array();
    for (std::size_t i = 0; i < boards_.size(); ++i) {
        const BoardInstance& instance = boards_[i];
        // The board's own probes first; the machine's view of the board goes on top.
        nlohmann::json entry = sim::boards::dumpBoard(*simBoards_[i]);
        entry["slot"] = instance.slot;
        entry["model"] = std::string(sim::boards::commandLineName(instance.config.model));
        entry["hardwareId"] = narrow(instance.hardwareIds.front());
        entry["powerState"] = powerStateOf(*simBoards_[i]);
        entry["startStatus"] = static_cast<std::uint32_t>(instance.startStatus);
        entry["driverInstalled"] = instance.driverInstalled;
        CAdapter* adapter = this->adapter(i);
        entry["present"] = adapter != nullptr;
        entry["state"] = adapter != nullptr ? nlohmann::json(adapter->GetState()) : nlohmann::json(nullptr);
        CEnvy24Hardware* hardware = adapter != nullptr ? adapter->Hardware() : nullptr;
        entry["modelCode"] = hardware != nullptr ? nlohmann::json(hardware->ModelCode()) : nlohmann::json(nullptr);
        sim::Envy24Family& controller = simBoards_[i]->controller();
        entry["rateRegister"] = controller.multiTrackRegister(kRateRegister);
        entry["clockRate"] = controller.sampleRate();
        entry["interruptCount"] = controller.interruptCount();
        entry["dma"] = dmaOf(controller);
        if (adapter != nullptr) {
            entry["sampleRate"] = adapter->GetSampleRate();
        }
        if (hardware != nullptr) {
            entry["clockSource"] = hardware->GetClockSource();
            entry["lockState"] = hardware->LockState();
            entry["measuredRate"] = hardware->MeasuredRate();
        }
        entry["filters"] = filtersOf(*kernel_, ksDevice(i));
        addMixerDump(entry, hardware, *simBoards_[i]);
        if (instance.capabilities) {
            entry["surpriseRemovalOK"] = instance.capabilities->SurpriseRemovalOK != 0;
        }
        boards.push_back(std::move(entry));
    }
    nlohmann::json document;
    document["os"] = std::string(osLevelName(config_.os));
    document["timeNs"] = clock_->now();
    document["boards"] = std::move(boards);
    document["exitWindows"] = exitWindowsRequests_;
    return document;
}

}  // namespace machine
