#pragma once
// A board with MIDI ports on its own: clock, memory and port space with the controller's control
// block mapped. Port accesses cost no bus time, so reading the UART does not move the clock
// under a timing test. The helpers read the UART as a driver does.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/boards/board.h"
#include "sim/clock.h"
#include "sim/io_space.h"
#include "sim/midi_uart.h"
#include "sim/physical_memory.h"

namespace sim_midi_test {

using sim::Nanos;
using sim::boards::BoardModel;

inline constexpr sim::Port kControlBase = 0xE000;
inline constexpr Nanos kUs = sim::kNanosPerMicro;
inline constexpr Nanos kMs = sim::kNanosPerMilli;
inline constexpr Nanos kByteTime = 320 * kUs;

class MidiRig {
public:
    explicit MidiRig(BoardModel model)
        : memory(clock, 16ull << 20), io(clock), board(sim::boards::makeBoard(model, clock, memory)) {
        io.setCycleTime(0);
        board->controller().assignPorts(io, {kControlBase, 0xE100, 0xE200, 0xE400});
    }

    sim::MidiInputJack& in() { return *board->midiInput(); }
    sim::MidiOutputJack& out() { return *board->midiOutput(); }
    bool ht() const { return board->profile().controller == sim::boards::ControllerKind::Envy24Ht; }

    std::uint8_t ccs(std::uint16_t offset) { return static_cast<std::uint8_t>(io.read(kControlBase + offset, 1)); }
    void writeCcs(std::uint16_t offset, std::uint8_t value) { io.write(kControlBase + offset, value, 1); }

    // What the receive side tells a driver: the count register on the Envy24HT, the status bit on
    // the Envy24 (which says only "something" or "nothing").
    bool byteWaiting() {
        return ht() ? ccs(sim::midi::kReceiveCount) != 0
                    : (ccs(sim::midi::kCommandStatus) & sim::midi::kStatusNothingReceived) == 0;
    }
    std::size_t queued() { return board->controller().midiReceiveQueued(); }
    // Reads every waiting byte through the data register.
    std::vector<std::uint8_t> readAll() {
        std::vector<std::uint8_t> bytes;
        while (byteWaiting() && bytes.size() < 1000) bytes.push_back(ccs(sim::midi::kData));
        return bytes;
    }
    void send(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) writeCcs(sim::midi::kData, b);
    }

    sim::Clock clock;
    sim::PhysicalMemory memory;
    sim::IoSpace io;
    std::unique_ptr<sim::boards::Board> board;
};

// The two controllers, each on a board that has MIDI ports.
struct ControllerCase {
    const char* name;
    BoardModel model;
};
inline const ControllerCase kControllers[] = {{"Envy24", BoardModel::Mere}, {"Envy24HT", BoardModel::Loch}};
inline void PrintTo(const ControllerCase& c, std::ostream* os) { *os << c.name; }
inline std::string controllerName(const testing::TestParamInfo<ControllerCase>& info) { return info.param.name; }

// Bytes all given at one time.
inline sim::MidiByteList at(Nanos time, std::initializer_list<std::uint8_t> bytes) {
    sim::MidiByteList list;
    for (std::uint8_t b : bytes) list.push_back({time, b});
    return list;
}

inline sim::MidiByteList joined(std::initializer_list<sim::MidiByteList> parts) {
    sim::MidiByteList list;
    for (const auto& part : parts) list.insert(list.end(), part.begin(), part.end());
    return list;
}

}  // namespace sim_midi_test
