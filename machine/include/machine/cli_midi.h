#pragma once
// The MIDI jacks of the kestrel-machine command line: sources are loaded before the machine
// boots (a bad file stops the run before anything starts), played from the end of boot on, and
// the output recordings are written when the run ends.

#include <optional>
#include <string>
#include <vector>

#include "machine/cli.h"
#include "sim/midi_source.h"

namespace machine {

class Machine;

struct LoadedMidiInput {
    std::size_t board = 0;
    sim::MidiByteList bytes;
};

// The sources of every --midi-in, or the first file's error.
std::optional<std::string> loadMidiInputs(const CliOptions& options, std::vector<LoadedMidiInput>& loaded);
void playMidiInputs(Machine& machine, const std::vector<LoadedMidiInput>& loaded);
// Writes every --midi-out file; the first failure's text, if any.
std::optional<std::string> writeMidiOutputs(Machine& machine, const CliOptions& options);

}  // namespace machine
