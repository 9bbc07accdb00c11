#pragma once
// A structural check of a Standard MIDI File, byte by byte, before any parser trusts it: the
// header, every chunk inside the file, every event inside its track (variable-length numbers of
// at most four bytes, data bytes below 0x80, lengths inside the chunk), running status only
// after a channel message, a tempo of three non-zero bytes, and an end-of-track event that
// closes each track. Returns an empty string for a file that passes, else what is wrong.

#include <cstdint>
#include <span>
#include <string>

namespace sim {

struct SmfFacts {
    unsigned format = 0;
    unsigned tracks = 0;
    unsigned ticksPerQuarter = 0;
};

std::string checkStandardMidiFile(std::span<const std::uint8_t> file, SmfFacts* facts = nullptr);

}  // namespace sim
