// Standard MIDI Files and timed byte lists as MIDI sources: times from the tempo map, tracks
// merged in time order, running status on the wire by choice, damaged files refused with a
// reason, and a file played into a board's MIDI input at its tempo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "midi_rig.h"
#include "sim/midi_source.h"
#include "sim/smf_reader.h"

namespace sim_midi_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::MidiByteList;

const Bytes kEndOfTrack{0x00, 0xFF, 0x2F, 0x00};

Bytes tempo(std::uint32_t microsPerQuarter) {
    return {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsPerQuarter >> 16),
            static_cast<std::uint8_t>(microsPerQuarter >> 8), static_cast<std::uint8_t>(microsPerQuarter)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A file with the given tracks (their events, end included); `declared` overrides the count.
Bytes smfFile(unsigned format, unsigned division, std::vector<Bytes> tracks, int declared = -1) {
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    put16(out, format);
    put16(out, declared < 0 ? static_cast<unsigned>(tracks.size()) : static_cast<unsigned>(declared));
    put16(out, division);
    for (const Bytes& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put16(out, static_cast<unsigned>(track.size() >> 16));
        put16(out, static_cast<unsigned>(track.size()));
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

// 96 ticks a quarter; 120 beats a minute until tick 192, then twice as fast.
Bytes tempoChangeFile() {
    return smfFile(0, 96, {cat({{0x00}, tempo(500000),
                                {0x60, 0x90, 0x3C, 0x64},         // tick 96
                                {0x60}, tempo(250000),            // tick 192
                                {0x30, 0x90, 0x3E, 0x64},         // tick 240
                                {0x30, 0x80, 0x3C, 0x00},         // tick 288
                                kEndOfTrack})});
}

TEST(StandardMidiFile, TempoChangesMoveEveryLaterNote) {
    const sim::MidiSourceResult result = sim::readStandardMidiFile(tempoChangeFile());
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.bytes, joined({at(500 * kMs, {0x90, 0x3C, 0x64}), at(1125 * kMs, {0x90, 0x3E, 0x64}),
                                    at(1250 * kMs, {0x80, 0x3C, 0x00})}));
}

TEST(StandardMidiFile, TracksOfAFormatOneFileMergeInTimeOnTheConductorsTempo) {
    // 333333 µs a quarter at 96 ticks: a tick is 3472218.75 ns, so times come from the segment
    // start, never from summed rounded ticks.
    const Bytes file = smfFile(1, 96, {cat({{0x00}, tempo(333333), kEndOfTrack}),
                                       cat({{0x01, 0x90, 0x3C, 0x64}, {0x60, 0x80, 0x3C, 0x00}, kEndOfTrack}),
                                       cat({{0x02, 0xC0, 0x05}, kEndOfTrack})});
    const sim::MidiSourceResult result = sim::readStandardMidiFile(file);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.bytes, joined({at(3'472'218, {0x90, 0x3C, 0x64}), at(6'944'437, {0xC0, 0x05}),
                                    at(336'805'218, {0x80, 0x3C, 0x00})}));
}

TEST(StandardMidiFile, RunningStatusOnTheWireOnlyWhenAskedAndNeverAcrossASystemExclusive) {
    const Bytes file = smfFile(0, 96, {cat({{0x00, 0x90, 0x3C, 0x64}, {0x00, 0x3E, 0x64},
                                            {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7},
                                            {0x00, 0x90, 0x40, 0x64}, {0x00, 0x41, 0x64}, kEndOfTrack})});
    const auto bytesOf = [](const MidiByteList& list) {
        Bytes out;
        for (const auto& b : list) out.push_back(b.byte);
        return out;
    };
    const sim::MidiSourceResult full = sim::readStandardMidiFile(file);
    const sim::MidiSourceResult running = sim::readStandardMidiFile(file, {.runningStatus = true});
    ASSERT_TRUE(full.ok() && running.ok()) << full.error << running.error;
    EXPECT_EQ(bytesOf(full.bytes), (Bytes{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x40,
                                          0x64, 0x90, 0x41, 0x64}));
    EXPECT_EQ(bytesOf(running.bytes),
              (Bytes{0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF0, 0x7E, 0x01, 0xF7, 0x90, 0x40, 0x64, 0x41, 0x64}));
}

TEST(StandardMidiFile, AMetaEventOfMoreThan127BytesDoesNotCutTheTrackShort) {
    // libsmf reads a meta event's length as one byte; a long copyright notice must not end the file.
    Bytes copyright{0x00, 0xFF, 0x02, 0x81, 0x48};  // 200 bytes of text
    copyright.resize(copyright.size() + 200, 'c');
    const Bytes file = smfFile(0, 96, {cat({copyright, {0x00}, tempo(250000), {0x60, 0x90, 0x3C, 0x64}, kEndOfTrack})});
    const sim::MidiSourceResult result = sim::readStandardMidiFile(file);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.bytes, at(250 * kMs, {0x90, 0x3C, 0x64}));
}

struct BadFileCase {
    const char* name;
    Bytes file;
    const char* reason;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

Bytes track(Bytes events) { return smfFile(0, 96, {std::move(events)}); }

Bytes cutShort() {
    Bytes file = tempoChangeFile();
    file.resize(file.size() - 2);
    return file;
}

class StandardMidiFileRefusal : public testing::TestWithParam<BadFileCase> {};

TEST_P(StandardMidiFileRefusal, IsAnErrorWithItsReasonAndNoBytes) {
    const sim::MidiSourceResult result = sim::readStandardMidiFile(GetParam().file);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_NE(result.error.find(GetParam().reason), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    DamagedOrUnsupported, StandardMidiFileRefusal,
    testing::Values(
        BadFileCase{"TooShort", {'M', 'T', 'h', 'd', 0, 0}, "too short for a MIDI file header"},
        BadFileCase{"NotAMidiFile", Bytes(20, 'x'), "not a Standard MIDI File (no MThd header)"},
        BadFileCase{"CutShort", cutShort(), "bytes but only"},
        BadFileCase{"TrackWithoutItsEnd", track({0x00, 0x90, 0x3C, 0x64}), "track 1 has no end-of-track event"},
        BadFileCase{"EventsAfterTheEnd", track(cat({kEndOfTrack, {0x00, 0x90, 0x3C, 0x64}})),
                    "events after its end-of-track event"},
        BadFileCase{"EscapeEvent", track(cat({{0x00, 0xF7, 0x01, 0xFE}, kEndOfTrack})), "escape (F7) event"},
        BadFileCase{"RunningStatusAfterASystemExclusive",
                    track(cat({{0x00, 0x90, 0x3C, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3E, 0x64}, kEndOfTrack})),
                    "data byte 0x3E with no running status in effect"},
        BadFileCase{"DataByteFirst", track(cat({{0x00, 0x3C, 0x64}, kEndOfTrack})), "no running status in effect"},
        BadFileCase{"StatusInsideANoteMessage", track(cat({{0x00, 0x90, 0x3C, 0x90}, kEndOfTrack})),
                    "status byte inside a channel message"},
        BadFileCase{"RealTimeStatusInATrack", track(cat({{0x00, 0xF8}, kEndOfTrack})), "status byte 0xF8"},
        BadFileCase{"SystemExclusivePastTheTrack", track(cat({{0x00, 0xF0, 0x64, 0x01}, kEndOfTrack})),
                    "runs past the track"},
        BadFileCase{"FiveByteDeltaTime", track(cat({{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xC0, 0x05}, kEndOfTrack})),
                    "delta time longer than four bytes"},
        BadFileCase{"MetaTypeWithTheTopBitSet", track(cat({{0x00, 0xFF, 0x90, 0x00}, kEndOfTrack})),
                    "meta event of type 0x90"},
        BadFileCase{"ShortTimeSignature", track(cat({{0x00, 0xFF, 0x58, 0x02, 0x04, 0x02}, kEndOfTrack})),
                    "time signature that is not four bytes"},
        BadFileCase{"ZeroTempo", track(cat({{0x00}, tempo(0), kEndOfTrack})), "non-zero tempo"},
        BadFileCase{"SmpteDivision", smfFile(0, 0xE728, {kEndOfTrack}), "SMPTE time division is not supported"},
        BadFileCase{"FormatTwo", smfFile(2, 96, {kEndOfTrack}), "format 2"},
        BadFileCase{"MissingTrack", smfFile(1, 96, {kEndOfTrack}, 2), "declares 2 tracks but the file has 1"}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

TEST(MidiByteText, ParsesTimesAndHexBytesAndRoundTripsARecording) {
    const sim::MidiSourceResult parsed = sim::parseMidiByteText(
        "# a note and a clock\n"
        "1000 90 0x3c 64   # note on\n"
        "\n"
        "1000 F8\n"
        "2500000 80 3C 00\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const MidiByteList expected = joined({at(1000, {0x90, 0x3C, 0x64, 0xF8}), at(2'500'000, {0x80, 0x3C, 0x00})});
    EXPECT_EQ(parsed.bytes, expected);
    EXPECT_EQ(sim::formatMidiByteText(expected).substr(0, 16), "1000 90\n1000 3C\n");
    EXPECT_EQ(sim::parseMidiByteText(sim::formatMidiByteText(expected)).bytes, expected);
}

TEST(MidiByteText, RefusesWhatIsNotATimedByteListNamingTheLine) {
    struct Case {
        const char* text;
        const char* reason;
    };
    for (const Case& c : {Case{"10 90\n5 80\n", "line 2: the time 5 is earlier than the line before"},
                          Case{"10 G0\n", "line 1: 'G0' is not a hex byte"},
                          Case{"10 100\n", "line 1: '100' is not a hex byte"},
                          Case{"\n10\n", "line 2: a time with no bytes"},
                          Case{"-4 90\n", "line 1: '-4' is not a time in nanoseconds"}}) {
        SCOPED_TRACE(c.text);
        const sim::MidiSourceResult result = sim::parseMidiByteText(c.text);
        EXPECT_EQ(result.error, c.reason);
        EXPECT_TRUE(result.bytes.empty());
    }
}

class SourceFile {
public:
    SourceFile(const std::string& name, const Bytes& contents)
        : path_(std::filesystem::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + name)) {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()),
                                                     static_cast<std::streamsize>(contents.size()));
    }
    ~SourceFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(MidiSourceFile, ErrorsNameTheFileAndAMidNameIsReadAsAMidiFile) {
    const SourceFile text("not_midi.mid", Bytes{'1', '0', ' ', '9', '0', '\n'});
    const sim::MidiSourceResult asSmf = sim::loadMidiSource(text.path());
    EXPECT_EQ(asSmf.error, text.path().string() + ": too short for a MIDI file header");

    const sim::MidiSourceResult missing = sim::loadMidiSource(text.path().string() + ".gone");
    EXPECT_EQ(missing.error.rfind(text.path().string() + ".gone: cannot read the file", 0), 0u) << missing.error;
}

TEST(MidiSourceFile, AFilePlayedIntoTheInputJackArrivesAtItsTempo) {
    const SourceFile file("tempo_change.mid", tempoChangeFile());
    const sim::MidiSourceResult source = sim::loadMidiSource(file.path());
    ASSERT_TRUE(source.ok()) << source.error;

    MidiRig rig(BoardModel::Fell);
    const Nanos start = 7 * kMs;
    rig.in().play(source.bytes, start);
    rig.clock.advanceTo(start + 500 * kMs + kByteTime - 1);
    EXPECT_EQ(rig.queued(), 0u);
    rig.clock.advanceTo(start + 500 * kMs + kByteTime);
    EXPECT_EQ(rig.queued(), 1u);
    rig.clock.advanceTo(start + 1125 * kMs + 3 * kByteTime);
    EXPECT_EQ(rig.readAll(), (Bytes{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64}));
    rig.clock.advanceTo(start + 1250 * kMs + 3 * kByteTime - 1);
    EXPECT_EQ(rig.readAll(), (Bytes{0x80, 0x3C}));
    rig.clock.advanceTo(start + 1250 * kMs + 3 * kByteTime);
    EXPECT_EQ(rig.readAll(), (Bytes{0x00}));
}

}  // namespace
}  // namespace sim_midi_test
