// The structural check of a Standard MIDI File. libsmf trusts the lengths it reads (it reads
// past a cut-short chunk, and stops the process on a track without its end or on running status
// after a system-exclusive event), so nothing reaches it that this check has not walked.
#include "sim/smf_check.h"

#include <cstdio>
#include <limits>

namespace sim {
namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kHeaderFields = 6;
constexpr unsigned kMaxVlqBytes = 4;
// libsmf counts a track's ticks in an int.
constexpr std::uint64_t kMaxTrackTicks = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
constexpr std::uint16_t kSmpteDivision = 0x8000;

constexpr std::uint8_t kStatusBit = 0x80;
constexpr std::uint8_t kSystemExclusive = 0xF0;
constexpr std::uint8_t kEscape = 0xF7;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint32_t kTempoBytes = 3;

std::string hexByte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// One track's events, each inside the chunk.
class TrackCheck {
public:
    TrackCheck(std::span<const std::uint8_t> data, unsigned number) : data_(data), number_(number) {}

    std::string run() {
        std::uint64_t ticks = 0;
        std::uint8_t running = 0;
        for (;;) {
            if (pos_ >= data_.size()) return fail("has no end-of-track event");
            std::uint32_t delta = 0;
            if (!readNumber(delta)) return failAt("has a delta time longer than four bytes or cut short");
            ticks += delta;
            if (ticks > kMaxTrackTicks) return fail("lasts more ticks than a file may hold");
            if (pos_ >= data_.size()) return fail("ends inside an event");
            const std::size_t eventAt = pos_;
            std::uint8_t status = data_[pos_];
            if (status & kStatusBit) {
                ++pos_;
            } else if (running == 0) {
                return failAt("has a data byte " + hexByte(status) + " with no running status in effect", eventAt);
            } else {
                status = running;
            }
            if (status < kSystemExclusive) {
                const std::size_t dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;  // program, pressure
                if (data_.size() - pos_ < dataBytes) return fail("ends inside a channel message");
                for (std::size_t i = 0; i < dataBytes; ++i) {
                    if (data_[pos_ + i] & kStatusBit)
                        return failAt("has a status byte inside a channel message", pos_ + i);
                }
                pos_ += dataBytes;
                running = status;
                continue;
            }
            running = 0;  // system-exclusive and meta events end the running status
            if (status == kSystemExclusive) {
                std::uint32_t length = 0;
                if (!readNumber(length) || data_.size() - pos_ < length)
                    return failAt("has a system-exclusive event whose length runs past the track", eventAt);
                if (length == 0) return failAt("has an empty system-exclusive event", eventAt);
                pos_ += length;
            } else if (status == kEscape) {
                return failAt("has an escape (F7) event, which is not supported", eventAt);
            } else if (status == kMeta) {
                if (pos_ >= data_.size()) return fail("ends inside a meta event");
                const std::uint8_t type = data_[pos_++];
                std::uint32_t length = 0;
                if (!readNumber(length) || data_.size() - pos_ < length)
                    return failAt("has a meta event whose length runs past the track", eventAt);
                if (type == kMetaTempo && (length != kTempoBytes || bigEndian(data_, pos_, kTempoBytes) == 0))
                    return failAt("has a tempo event that is not three bytes of a non-zero tempo", eventAt);
                pos_ += length;
                if (type == kMetaEndOfTrack) {
                    if (length != 0) return failAt("has an end-of-track event with data", eventAt);
                    if (pos_ != data_.size()) return failAt("has events after its end-of-track event", pos_);
                    return {};
                }
            } else {
                return failAt("has a status byte " + hexByte(status) + ", which a file may not carry", eventAt);
            }
        }
    }

private:
    bool readNumber(std::uint32_t& value) {
        value = 0;
        for (unsigned i = 0; i < kMaxVlqBytes; ++i) {
            if (pos_ >= data_.size()) return false;
            const std::uint8_t byte = data_[pos_++];
            value = value << 7 | (byte & 0x7F);
            if (!(byte & kStatusBit)) return true;
        }
        return false;
    }
    std::string fail(const std::string& what) const { return "track " + std::to_string(number_) + " " + what; }
    std::string failAt(const std::string& what, std::size_t at) const {
        return fail(what + " (byte " + std::to_string(at) + " of the track)");
    }
    std::string failAt(const std::string& what) const { return failAt(what, pos_); }

    std::span<const std::uint8_t> data_;
    unsigned number_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string checkStandardMidiFile(std::span<const std::uint8_t> file, SmfFacts* facts) {
    if (file.size() < kChunkHeaderBytes + kHeaderFields) return "too short for a MIDI file header";
    if (bigEndian(file, 0, 4) != 0x4D546864) return "not a Standard MIDI File (no MThd header)";  // "MThd"
    const std::uint32_t headerLength = bigEndian(file, 4, 4);
    if (headerLength < kHeaderFields || headerLength > file.size() - kChunkHeaderBytes)
        return "the MThd header has a bad length (" + std::to_string(headerLength) + ")";
    SmfFacts found;
    found.format = bigEndian(file, 8, 2);
    found.tracks = bigEndian(file, 10, 2);
    const std::uint32_t division = bigEndian(file, 12, 2);
    if (found.format == 2) return "format 2 (independent sequences) is not supported";
    if (found.format > 2) return "unknown format " + std::to_string(found.format);
    if (found.tracks == 0) return "the header declares no tracks";
    if (found.format == 0 && found.tracks != 1) return "a format 0 file must have exactly one track";
    if (division & kSmpteDivision) return "SMPTE time division is not supported";
    if (division == 0) return "the header gives zero ticks per quarter note";
    found.ticksPerQuarter = division;

    unsigned tracks = 0;
    std::size_t pos = kChunkHeaderBytes + headerLength;
    while (pos < file.size()) {
        if (file.size() - pos < kChunkHeaderBytes)
            return "stray bytes after the last chunk (byte " + std::to_string(pos) + ")";
        const std::uint32_t type = bigEndian(file, pos, 4);
        const std::uint32_t length = bigEndian(file, pos + 4, 4);
        const std::size_t body = pos + kChunkHeaderBytes;
        if (length > file.size() - body) {
            return "the chunk at byte " + std::to_string(pos) + " declares " + std::to_string(length) +
                   " bytes but only " + std::to_string(file.size() - body) + " follow (file cut short?)";
        }
        if (type != 0x4D54726B) return "unknown chunk at byte " + std::to_string(pos);  // "MTrk"
        if (++tracks > found.tracks) break;
        if (std::string error = TrackCheck(file.subspan(body, length), tracks).run(); !error.empty()) return error;
        pos = body + length;
    }
    if (tracks != found.tracks) {
        return "the header declares " + std::to_string(found.tracks) + " tracks but the file has " +
               (tracks > found.tracks ? "more" : std::to_string(tracks));
    }
    if (facts != nullptr) *facts = found;
    return {};
}

}  // namespace sim
