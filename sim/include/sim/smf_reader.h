#pragma once
// Standard MIDI Files (formats 0 and 1, ticks per quarter note) as timed wire bytes: every channel
// message and system-exclusive message of every track, in time order, at the time the file's
// tempo map gives it (tempo changes included). Meta events are not sent.
//
// The file is checked in full before libsmf parses it (smf_check.h), so a damaged or unusual file
// is refused with a reason instead of being half-read: truncated chunks, a track without its end,
// data bytes with no running status in effect, escape (F7) events, SMPTE time division and
// format 2 are errors.
//
// With `runningStatus` a channel message whose status byte equals the last one sent goes out
// without it, as a sending instrument would; system-exclusive messages end the running status.

#include <cstdint>
#include <filesystem>
#include <span>

#include "sim/midi_source.h"

namespace sim {

struct SmfOptions {
    bool runningStatus = false;
};

MidiSourceResult readStandardMidiFile(std::span<const std::uint8_t> file, const SmfOptions& options = {});

}  // namespace sim
