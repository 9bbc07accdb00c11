/*
 * Builds a plain-text report of the simulated machine, one block per board slot. summaryText takes
 * one JSON snapshot from the machine and walks its board list, filling in from the live board
 * objects what the snapshot leaves null, such as why a board has no device state. The helpers
 * above it turn one board's profile, clock fields and filter list into single lines. The JSON
 * array and the machine's own board lists are read with the same index, so they have to be in the
 * same order.
 */
#include "machine/summary.h"

#include <array>
#include <cstdio>
#include <sstream>

#include "machine/machine.h"
#include "sim/boards/board.h"

namespace machine {
namespace {

// Indexed by the numeric device state, so the order of the entries is the mapping: 0 is "added", 1
// is "started", 7 is "powered down".
constexpr std::array<std::string_view, 8> kStateNames = {
    "added", "started", "stop pending", "remove pending",
    "stopped", "surprise-removed", "removed", "powered down",
};

// Pads to at least eight digits, so 0x1F prints as 0x0000001F. The buffer holds 15 characters and
// the terminator; snprintf cuts longer text instead of overrunning it.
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

// "44100 Hz, clock source 0, locked": what the driver runs the board at.
std::string rateAndClock(const nlohmann::json& board) {
    // The lookups go through a const reference, which cannot insert a missing key: all three keys
    // must exist in the object, and one that holds null is simply left out of the text.
    std::ostringstream s;
    if (board["sampleRate"].is_number()) s << board["sampleRate"].get<long long>() << " Hz";
    if (board["clockSource"].is_number()) s << ", clock source " << board["clockSource"].get<int>();
    if (board["lockState"].is_number()) s << (board["lockState"].get<int>() != 0 ? ", locked" : ", clock lost");
    return s.str();
}

// The friendly names of the board's filters, with the control filter (which has none) counted.
std::string filterNames(const nlohmann::json& filters) {
    std::ostringstream s;
    unsigned unnamed = 0;
    bool first = true;
    for (const auto& f : filters) {
        // The empty default covers a missing key only; a friendlyName that is present must hold a
        // string, or the conversion throws.
        const std::string name = f.value("friendlyName", std::string());
        if (name.empty()) {
            ++unnamed;
            continue;
        }
        s << (first ? "" : ", ") << name;
        first = false;
    }
    // Here `first` is still true if no named filter was written, so the count needs no comma. One
    // named filter "A" and two unnamed ones give "A, 2 unnamed filters"; a single unnamed one
    // alone gives "1 control filter".
    if (unnamed != 0) s << (first ? "" : ", ") << unnamed << (unnamed == 1 ? " control filter" : " unnamed filters");
    return first && unnamed == 0 ? "none" : s.str();
}

}  // namespace

// Any value from 8 up reads as "unknown"; the unsigned parameter leaves no negative index to
// check.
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
        // The first match wins, so the order sets the priority: a pulled board is reported as
        // pulled even if it is also marked removed, and a start failure hides an add failure.
        if (b["state"].is_null()) {
            if (instance.pulled) {
                out << "pulled out (surprise removal)";
            } else if (instance.removed) {
                out << "removed";
            } else if (!NT_SUCCESS(instance.startStatus) && instance.startStatus != STATUS_PENDING) {
                // The status is a signed 32-bit value. Without the cast to 32 bits unsigned,
                // widening would extend the sign and 0xC0000001 would become 0xFFFFFFFFC0000001.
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
        // State 1 is "started"; in other states the clock and filter lines are left out.
        if (b["state"].is_number() && b["state"].get<unsigned>() == 1) {
            out << "        " << rateAndClock(b) << "\n";
            out << "        filters: " << filterNames(b["filters"]) << "\n";
        }
    }
    return out.str();
}

}  // namespace machine
