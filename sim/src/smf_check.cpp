// The structural check of a Standard MIDI File. libsmf trusts the lengths it reads (it reads
// past a cut-short chunk, and stops the process on a track without its end or on running status
// after a system-exclusive event), so nothing reaches it that this check has not walked. It also
// reads the length of a meta event as one byte, so the check hands it a plain copy: numbers in
// their shortest form, and meta events of 128 bytes or more (text; the tempo and the time
// signature are short) without their data.
#include "sim/smf_check.h"

#include <cstdio>
#include <limits>
#include <vector>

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
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint32_t kTimeSignatureBytes = 4;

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

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A variable-length number in its shortest form.
void putNumber(std::vector<std::uint8_t>& out, std::uint32_t value) {
    unsigned groups = 1;
    while (groups < kMaxVlqBytes && (value >> (7 * groups)) != 0) ++groups;
    for (unsigned g = groups; g-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(((value >> (7 * g)) & 0x7F) | (g != 0 ? kStatusBit : 0)));
    }
}

constexpr std::uint32_t kMaxOneByteLength = 0x7F;

// One track's events, each inside the chunk.
class TrackCheck {
public:
    // Appends the track's events, in the plain form, to `plain`.
    TrackCheck(std::span<const std::uint8_t> data, unsigned number, std::vector<std::uint8_t>& plain)
        : data_(data), number_(number), plain_(plain) {}

    std::string run() {
        std::uint64_t ticks = 0;
        std::uint8_t running = 0;
        for (;;) {
            if (pos_ >= data_.size()) return fail("has no end-of-track event");
            std::uint32_t delta = 0;
            if (!readNumber(delta)) return failAt("has a delta time longer than four bytes or cut short");
            ticks += delta;
            if (ticks > kMaxTrackTicks) return fail("lasts more ticks than a file may hold");
            putNumber(plain_, delta);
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
                plain_.insert(plain_.end(), data_.begin() + static_cast<std::ptrdiff_t>(eventAt),
                              data_.begin() + static_cast<std::ptrdiff_t>(pos_ + dataBytes));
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
                plain_.push_back(kSystemExclusive);
                putNumber(plain_, length);
                append(length);
            } else if (status == kEscape) {
                return failAt("has an escape (F7) event, which is not supported", eventAt);
            } else if (status == kMeta) {
                if (pos_ >= data_.size()) return fail("ends inside a meta event");
                const std::uint8_t type = data_[pos_++];
                if (type & kStatusBit) return failAt("has a meta event of type " + hexByte(type), eventAt);
                std::uint32_t length = 0;
                if (!readNumber(length) || data_.size() - pos_ < length)
                    return failAt("has a meta event whose length runs past the track", eventAt);
                if (type == kMetaTempo && (length != kTempoBytes || bigEndian(data_, pos_, kTempoBytes) == 0))
                    return failAt("has a tempo event that is not three bytes of a non-zero tempo", eventAt);
                if (type == kMetaTimeSignature && length != kTimeSignatureBytes)
                    return failAt("has a time signature that is not four bytes", eventAt);
                plain_.insert(plain_.end(), {kMeta, type});
                if (length <= kMaxOneByteLength) {
                    plain_.push_back(static_cast<std::uint8_t>(length));
                    append(length);
                } else {
                    plain_.push_back(0);
                    pos_ += length;
                }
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
    void append(std::uint32_t length) {
        plain_.insert(plain_.end(), data_.begin() + static_cast<std::ptrdiff_t>(pos_),
                      data_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
        pos_ += length;
    }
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
    std::vector<std::uint8_t>& plain_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string checkStandardMidiFile(std::span<const std::uint8_t> file, SmfFacts* facts) {
    if (file.size() < kChunkHeaderBytes + kHeaderFields) return "too short for a MIDI file header";
    if (bigEndian(file, 0, 4) != 0x4D546864) return "not a Standard MIDI File (no MThd header)";  // "MThd"
    const std::uint32_t headerLength = bigEndian(file, 4, 4);
    if (headerLength != kHeaderFields)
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

    found.plain.assign(file.begin(), file.begin() + kChunkHeaderBytes + kHeaderFields);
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
        const std::size_t chunkAt = found.plain.size();
        putBigEndian(found.plain, type, 4);
        putBigEndian(found.plain, 0, 4);  // the plain length, below
        if (std::string error = TrackCheck(file.subspan(body, length), tracks, found.plain).run(); !error.empty())
            return error;
        const std::size_t plainLength = found.plain.size() - chunkAt - kChunkHeaderBytes;
        for (unsigned i = 0; i < 4; ++i)
            found.plain[chunkAt + 4 + i] = static_cast<std::uint8_t>(plainLength >> (8 * (3 - i)));
        pos = body + length;
    }
    if (tracks != found.tracks) {
        return "the header declares " + std::to_string(found.tracks) + " tracks but the file has " +
               (tracks > found.tracks ? "more" : std::to_string(tracks));
    }
    if (facts != nullptr) *facts = std::move(found);
    return {};
}

}  // namespace sim
