#pragma once
// What a MIDI input jack plays: bytes with the time each one is handed to the sending device's
// UART, counted from the start of playback. A byte cannot start on the wire before the one
// before it has left (320 µs a byte), so bytes given the same time go out back to back.
//
// Sources: a list built in code, the text form below, or a Standard MIDI File (smf_reader.h).
// The text form is also how a MIDI output jack's recording is written out: one line per time,
// "<nanoseconds> <byte> [<byte> ...]" with bytes in hex ("90", "0x3c"); '#' starts a comment;
// times never decrease. A recording writes one byte per line, with the time it left the wire.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sim/clock.h"

namespace sim {

struct TimedMidiByte {
    Nanos time = 0;
    std::uint8_t byte = 0;
    bool operator==(const TimedMidiByte&) const = default;
};

using MidiByteList = std::vector<TimedMidiByte>;

// A loaded source, or the reason it could not be loaded (the list is then empty).
struct MidiSourceResult {
    MidiByteList bytes;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxMidiSourceFileBytes = 16u << 20;

MidiSourceResult parseMidiByteText(std::string_view text);
std::string formatMidiByteText(const MidiByteList& bytes);

struct SmfOptions;
// A file whose name ends in .mid, .midi or .smf, or whose contents start with "MThd", is read as
// a Standard MIDI File; anything else as the text form. Errors name the file.
MidiSourceResult loadMidiSource(const std::filesystem::path& path);
MidiSourceResult loadMidiSource(const std::filesystem::path& path, const SmfOptions& options);

}  // namespace sim
