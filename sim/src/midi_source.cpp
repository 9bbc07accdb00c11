// Timed MIDI byte lists: the text form, and loading a source file of either kind.
#include "sim/midi_source.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "sim/smf_reader.h"

namespace sim {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

template <typename Number>
bool parseNumber(std::string_view token, Number& value, int base) {
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, base);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "12ab". Values that overflow Number come back as an error code.
    return ec == std::errc() && end == token.data() + token.size() && !token.empty();
}

bool parseHexByte(std::string_view token, std::uint8_t& byte) {
    // The prefix is removed only if something follows it. "0x90" becomes "90", while a bare "0x"
    // is kept and fails because parsing stops at the x. A single digit such as "F" is accepted as
    // 15, and "100" is too long.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token.remove_prefix(2);
    unsigned value = 0;
    if (token.size() > 2 || !parseNumber(token, value, 16)) return false;
    byte = static_cast<std::uint8_t>(value);
    return true;
}

bool isSmfName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mid" || extension == ".midi" || extension == ".smf";
}

}  // namespace

// Each line holds a decimal time followed by one or more hex bytes that share it; text after # and
// blank lines are ignored. Parsing stops at the first bad line, and the result then carries the
// error and no bytes, not even those of earlier lines.
MidiSourceResult parseMidiByteText(std::string_view text) {
    MidiSourceResult result;
    std::size_t lineNumber = 0;
    Nanos lastTime = 0;
    while (!text.empty()) {
        // Counted before blank lines are skipped, so the number in an error matches what a text
        // editor shows.
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Trimming also removes the carriage return of files with Windows line endings.
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty()) continue;

        const auto fail = [&](const std::string& what) {
            return MidiSourceResult{{}, "line " + std::to_string(lineNumber) + ": " + what};
        };
        std::vector<std::string_view> tokens;
        while (!line.empty()) {
            std::size_t cut = 0;
            while (cut < line.size() && !std::isspace(static_cast<unsigned char>(line[cut]))) ++cut;
            tokens.push_back(line.substr(0, cut));
            line = trimmed(line.substr(cut));
        }
        Nanos time = 0;
        if (!parseNumber(tokens[0], time, 10))
            return fail("'" + std::string(tokens[0]) + "' is not a time in nanoseconds");
        // Times may repeat but not go backwards, which keeps the list in playing order. After a
        // line at 500, another at 500 is fine and one at 499 is an error.
        if (time < lastTime) return fail("the time " + std::to_string(time) + " is earlier than the line before");
        if (tokens.size() < 2) return fail("a time with no bytes");
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            std::uint8_t byte = 0;
            if (!parseHexByte(tokens[i], byte)) return fail("'" + std::string(tokens[i]) + "' is not a hex byte");
            result.bytes.push_back({time, byte});
        }
        lastTime = time;
    }
    return result;
}

std::string formatMidiByteText(const MidiByteList& bytes) {
    std::string text;
    char line[40];
    for (const TimedMidiByte& b : bytes) {
        // Gives each byte its own line, such as "1000 90", which parseMidiByteText() reads back as
        // long as the times are in order. The longest line, with a 20-digit time, needs 25
        // characters including the terminator.
        std::snprintf(line, sizeof line, "%llu %02X\n", static_cast<unsigned long long>(b.time), b.byte);
        text += line;
    }
    return text;
}

MidiSourceResult loadMidiSource(const std::filesystem::path& path) { return loadMidiSource(path, SmfOptions{}); }

MidiSourceResult loadMidiSource(const std::filesystem::path& path, const SmfOptions& options) {
    const std::string name = path.string();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return {{}, name + ": cannot read the file (" + ec.message() + ")"};
    // Checked before the contents are read, so an oversized file is never loaded into memory.
    if (size > kMaxMidiSourceFileBytes)
        return {{}, name + ": larger than " + std::to_string(kMaxMidiSourceFileBytes >> 20) + " MB"};
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that failed to open yields an empty vector, which would otherwise pass for a valid
    // empty list; its fail state is caught here.
    if (!in.good() && !in.eof()) return {{}, name + ": cannot read the file"};

    static constexpr std::uint8_t kSmfMagic[] = {'M', 'T', 'h', 'd'};
    // Either sign is enough. A file named .mid goes to the SMF reader even without the magic, so
    // it is reported as a bad MIDI file and not as bad text, and a file with the magic is
    // recognised under any name. The size test keeps std::equal from reading past a short file.
    const bool smf = isSmfName(path) || (contents.size() >= sizeof kSmfMagic &&
                                         std::equal(std::begin(kSmfMagic), std::end(kSmfMagic), contents.begin()));
    MidiSourceResult result =
        smf ? readStandardMidiFile(contents, options)
            : parseMidiByteText(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
    if (!result.ok()) result.error = name + ": " + result.error;
    return result;
}

}  // namespace sim
