#include "machine/summary.h"

#include <array>
#include <cstdio>
#include <sstream>

#include "machine/machine.h"
#include "sim/boards/board.h"

namespace machine {
namespace {

constexpr std::array<std::string_view, 8> kStateNames = {
    "added", "started", "stop pending", "remove pending",
    "stopped", "surprise-removed", "removed", "powered down",
};

std::string hex32(std::uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::string carried(const sim::boards::BoardProfile& p) {
    std::ostringstream s;
    s << p.analogInputs.size() << " analog in, " << p.analogOutputs.size() << " analog out";
    if (p.digitalInput || p.digitalOutput) {
        s << ", digital" << (p.digitalInput ? " in" : "") << (p.digitalInput && p.digitalOutput ? "/" : "")
          << (p.digitalOutput ? "out" : "");
    }
    if (!p.converters.empty()) {
        s << ", " << p.converters.size() << (p.converters.size() == 1 ? " converter" : " converters");
    }
    if (p.transceiver) {
        s << ", digital transceiver";
    }
    if (p.legacyTransmitter) {
        s << ", digital transmitter";
    }
    if (p.expander) {
        s << ", expander latch";
    }
    if (p.fpga) {
        s << ", FPGA";
    }
    if (sim::boards::hasMidiPorts(p)) {
        s << ", MIDI in/out";
    }
    return s.str();
}

}  // namespace

std::string_view deviceStateName(unsigned state) {
    return state < kStateNames.size() ? kStateNames[state] : "unknown";
}

std::string summaryText(Machine& machine) {
    nlohmann::json doc = machine.dump();
    std::ostringstream out;
    const auto& boards = doc["boards"];
    out << "Simulated PC, Windows " << (machine.config().os == OsLevel::WindowsXp ? "XP" : machine.config().os == OsLevel::Windows98 ? "98" : "Vista") << ", "
        << boards.size() << (boards.size() == 1 ? " board" : " boards") << "\n";
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const auto& b = boards[i];
        const auto& profile = machine.simBoard(i).profile();
        out << "slot " << b["slot"].get<unsigned>() << "  " << profile.displayName << " ("
            << b["model"].get<std::string>() << ")  ";
        const BoardInstance& instance = machine.board(i);
        if (b["state"].is_null()) {
            if (instance.pulled) {
                out << "pulled out (surprise removal)";
            } else if (instance.removed) {
                out << "removed";
            } else if (!NT_SUCCESS(instance.startStatus) && instance.startStatus != STATUS_PENDING) {
                out << "start failed (status " << hex32(static_cast<std::uint32_t>(instance.startStatus)) << ")";
            } else if (!NT_SUCCESS(instance.addStatus) && instance.addStatus != STATUS_PENDING) {
                out << "add failed (status " << hex32(static_cast<std::uint32_t>(instance.addStatus)) << ")";
            } else {
                out << "no device";
            }
        } else {
            const unsigned state = b["state"].get<unsigned>();
            out << "state " << state << " (" << deviceStateName(state) << ")";
        }
        if (!b["modelCode"].is_null()) {
            out << "  ModelCode " << hex32(b["modelCode"].get<std::uint64_t>());
        }
        out << "  D" << b["powerState"].get<unsigned>() << "\n";
        out << "        " << b["hardwareId"].get<std::string>() << "\n";
        out << "        carries " << carried(profile) << "\n";
    }
    return out.str();
}

}  // namespace machine
