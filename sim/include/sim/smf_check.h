#pragma once
// A structural check of a Standard MIDI File, byte by byte, before any parser trusts it: the
// header, every chunk inside the file, every event inside its track (variable-length numbers of
// at most four bytes, data bytes below 0x80, lengths inside the chunk), running status only
// after a channel message, meta event types below 0x80, a tempo of three non-zero bytes, a time
// signature of four, and an end-of-track event that closes each track. Returns an empty string
// for a file that passes, else what is wrong.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct SmfFacts {
    unsigned format = 0;
    unsigned tracks = 0;
    unsigned ticksPerQuarter = 0;
    // The file as libsmf can read it: the same events, every number in its shortest form, and
    // meta events of 128 bytes or more (only text is that long) without their data.
    std::vector<std::uint8_t> plain;
};

std::string checkStandardMidiFile(std::span<const std::uint8_t> file, SmfFacts* facts = nullptr);

}  // namespace sim
