/*
 * Converts between the bytes of a .reg file and UTF-8 text. On reading, the byte order mark picks
 * one of two decoders, which both cut at LF, validate each line and number it from 1. Decoding
 * stops at the first malformed line and reports its number. On writing, the whole text becomes
 * UTF-16LE behind its mark.
 */
#include <algorithm>

#include "reg_format.h"
#include "registry/text.h"

namespace registry::detail {
namespace {

template <std::size_t N>
bool startsWith(const std::vector<std::uint8_t>& bytes, const std::uint8_t (&mark)[N]) {
    return bytes.size() >= N && std::equal(mark, mark + N, bytes.begin());
}

// Removes a single CR at the end, so CRLF and LF files give the same lines. A CR anywhere else
// stays in the text for the parser to judge.
void stripCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

DecodeResult decodeUtf16Le(const std::vector<std::uint8_t>& bytes, std::size_t start) {
    DecodeResult result;
    if ((bytes.size() - start) % 2 != 0) {
        result = DecodeResult{false, 0, "the UTF-16 text has an odd number of bytes", {}};
        return result;
    }
    std::u16string line;
    auto finishLine = [&]() {
        // Converting line by line cannot cut a surrogate pair, because the LF unit is never half
        // of one.
        auto text = utf16ToUtf8(line);
        if (!text) {
            result.ok = false;
            result.badLine = result.lines.size() + 1;
            result.message = "malformed UTF-16 text (unpaired surrogate)";
            return false;
        }
        stripCarriageReturn(*text);
        result.lines.push_back(TextLine{result.lines.size() + 1, std::move(*text)});
        line.clear();
        return true;
    };
    bool lineOpen = false;  // a final line end closes the last line; it does not open one
    for (std::size_t i = start; i < bytes.size(); i += 2) {
        // The low byte comes first: AC 20 becomes 0x20AC.
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == u'\n') {
            if (!finishLine()) return result;
            lineOpen = false;
        } else {
            line += unit;
            lineOpen = true;
        }
    }
    if (lineOpen) finishLine();
    return result;
}

DecodeResult decodeUtf8(const std::vector<std::uint8_t>& bytes, std::size_t start) {
    DecodeResult result;
    std::string line;
    auto finishLine = [&]() {
        // Only the success of the conversion matters here; the line is kept in its UTF-8 form.
        // Cutting at LF bytes is sound because no multi-byte UTF-8 sequence contains one.
        if (!utf8ToUtf16(line)) {
            result.ok = false;
            result.badLine = result.lines.size() + 1;
            result.message = "malformed UTF-8 text";
            return false;
        }
        stripCarriageReturn(line);
        result.lines.push_back(TextLine{result.lines.size() + 1, std::move(line)});
        // A moved-from string has an unspecified value, so it is cleared before the next line is
        // collected.
        line.clear();
        return true;
    };
    bool lineOpen = false;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            if (!finishLine()) return result;
            lineOpen = false;
        } else {
            line += static_cast<char>(bytes[i]);
            lineOpen = true;
        }
    }
    if (lineOpen) finishLine();
    return result;
}

}  // namespace

DecodeResult decodeRegFileBytes(const std::vector<std::uint8_t>& bytes) {
    if (startsWith(bytes, kUtf16LeBom)) return decodeUtf16Le(bytes, std::size(kUtf16LeBom));
    if (startsWith(bytes, kUtf16BeBom)) {
        return DecodeResult{false, 0, "big-endian UTF-16 is not a .reg encoding", {}};
    }
    // The mark is skipped, as it would otherwise become part of the first line and the header
    // comparison would fail.
    if (startsWith(bytes, kUtf8Bom)) return decodeUtf8(bytes, std::size(kUtf8Bom));
    return decodeUtf8(bytes, 0);
}

std::vector<std::uint8_t> encodeRegFileBytes(std::string_view utf8Text) {
    std::vector<std::uint8_t> bytes(std::begin(kUtf16LeBom), std::end(kUtf16LeBom));
    // Exported text is built from stored UTF-8, so it always converts.
    const std::u16string units = utf8ToUtf16(utf8Text).value_or(std::u16string{});
    bytes.reserve(bytes.size() + 2 * units.size());
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

}  // namespace registry::detail
