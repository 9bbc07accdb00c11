// Fuzzes the decoding and parsing of .reg text, which touch no store: any bytes must give a list
// of changes or an error that names a line of the file, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "reg_format.h"
#include "reg_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace registry::detail;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const DecodeResult decoded = decodeRegFileBytes(bytes);
    if (!decoded.ok) {
        regfuzz::require(!decoded.message.empty(), "a decoding error without a message");
        return 0;
    }
    const ParseResult parsed = parseRegLines(decoded.lines);
    if (!parsed.ok) {
        const std::size_t lastLine = decoded.lines.empty() ? 1 : decoded.lines.back().number;
        regfuzz::require(parsed.line >= 1 && parsed.line <= lastLine,
                         "a syntax error on line " + std::to_string(parsed.line) + " of a file of " +
                             std::to_string(lastLine) + " lines");
        regfuzz::require(!parsed.message.empty(), "a syntax error without a message");
    }
    return 0;
}
