#pragma once

// Spelling of the regedit 5 text format shared by the exporter and the importer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace registry::detail {

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kDefaultValueName = "@";
inline constexpr std::string_view kDwordPrefix = "dword:";
inline constexpr std::string_view kHexPrefix = "hex";
inline constexpr char kDeleteMark = '-';
inline constexpr char kCommentMark = ';';
inline constexpr char kContinuationMark = '\\';
// Hex lines are wrapped once they reach this width; continuation lines start with the indent.
inline constexpr std::size_t kHexWrapColumn = 76;
inline constexpr std::string_view kContinuationIndent = "  ";

// Whether a line of the text form can hold `text` as a key name, a value name or a quoted string:
// a line break (CR or LF, however the file ends its lines) would cut it. The importer refuses
// names the exporter could not write back; string data with a break is written as hex instead.
inline bool fitsOnOneLine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

inline constexpr std::uint8_t kUtf16LeBom[] = {0xFF, 0xFE};
inline constexpr std::uint8_t kUtf16BeBom[] = {0xFE, 0xFF};
inline constexpr std::uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// One physical line of a decoded file, without its line end.
struct TextLine {
    std::size_t number;  // 1-based
    std::string text;    // UTF-8
};

struct DecodeResult {
    bool ok = true;
    std::size_t badLine = 0;
    std::string message;
    std::vector<TextLine> lines;
};

// Splits file bytes into UTF-8 lines: UTF-16LE when they start with its byte order mark,
// UTF-8 (with or without its mark) otherwise. Bad encoding reports the line it is on.
DecodeResult decodeRegFileBytes(const std::vector<std::uint8_t>& bytes);

// The file form of exported text: UTF-16LE with byte order mark.
std::vector<std::uint8_t> encodeRegFileBytes(std::string_view utf8Text);

}  // namespace registry::detail
