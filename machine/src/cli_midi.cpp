#include "machine/cli_midi.h"

#include <fstream>

#include "machine/machine.h"
#include "sim/boards/board.h"

namespace machine {

std::optional<std::string> loadMidiInputs(const CliOptions& options, std::vector<LoadedMidiInput>& loaded) {
    for (const MidiJackRequest& request : options.midiIn) {
        sim::MidiSourceResult source = sim::loadMidiSource(request.file);
        if (!source.ok()) return "--midi-in " + std::to_string(request.board) + ": " + source.error;
        loaded.push_back({request.board, std::move(source.bytes)});
    }
    return std::nullopt;
}

void playMidiInputs(Machine& machine, const std::vector<LoadedMidiInput>& loaded) {
    for (const LoadedMidiInput& input : loaded) {
        // The checks of the command line made sure the board has the jack.
        machine.simBoard(input.board).midiInput()->play(input.bytes, 0);
    }
}

std::optional<std::string> writeMidiOutputs(Machine& machine, const CliOptions& options) {
    for (const MidiJackRequest& request : options.midiOut) {
        const sim::MidiByteList bytes = machine.simBoard(request.board).midiOutput()->recorded();
        std::ofstream out(request.file, std::ios::binary | std::ios::trunc);
        out << sim::formatMidiByteText(bytes);
        out.close();
        if (!out) return "--midi-out " + std::to_string(request.board) + ": cannot write " + request.file;
    }
    return std::nullopt;
}

}  // namespace machine
