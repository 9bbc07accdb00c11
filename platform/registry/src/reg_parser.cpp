/*
 * Parses decoded .reg lines into an ordered list of changes without touching the store. After the
 * header, each line is dispatched on its first character, and hex data may consume further lines
 * through the shared position. Value changes do not name their key: they belong to the last opened
 * key before them, so the list order must be kept. The first syntax error ends parsing and is
 * reported with its line.
 */
#include "reg_parser.h"

#include <charconv>
#include <optional>

#include "registry/value_codec.h"

namespace registry::detail {
namespace {

// Internal to the parser: parseRegLines catches it and turns it into a ParseResult, so callers see
// no exception.
struct SyntaxError {
    std::size_t line;
    std::string message;
};

// Returns a view into the argument, so the underlying text must outlive it. Only spaces and tabs
// count as blank; a stray CR is kept.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Requires the whole text to be digits, without sign or 0x prefix. Callers pass at most 8 for
// maxDigits, which always fits 32 bits.
std::optional<std::uint32_t> parseHexNumber(std::string_view digits, std::size_t maxDigits) {
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    // from_chars stops quietly at the first character that is no digit, so "1g" would give 1;
    // comparing the end pointer rejects it.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// Good for one run, which moves the collected changes out. It keeps a reference to the lines, so
// they must outlive the parser.
class Parser {
public:
    explicit Parser(const std::vector<TextLine>& lines) : lines_(lines) {}

    std::vector<RegChange> run() {
        expectHeader();
        while (next_ < lines_.size()) {
            // The position moves on before the line is handled, so that it already points at the
            // next line when hex data asks for its continuation.
            const TextLine& line = lines_[next_++];
            const std::string_view text = trim(line.text);
            if (text.empty() || text.front() == kCommentMark) continue;
            if (text.front() == '[') {
                keyLine(line.number, text);
            } else if (text.front() == '"' || text.front() == '@') {
                valueLine(line.number, text);
            } else {
                throw SyntaxError{line.number, "expected [KEY], \"name\"=value or @=value"};
            }
        }
        return std::move(changes_);
    }

private:
    void expectHeader() {
        while (next_ < lines_.size() && trim(lines_[next_].text).empty()) ++next_;
        // The header must match exactly, including case. Blank lines may precede it, but a comment
        // may not.
        if (next_ == lines_.size() || trim(lines_[next_].text) != kRegFileHeader) {
            const std::size_t line = next_ < lines_.size() ? lines_[next_].number : 1;
            throw SyntaxError{line, "the file must start with \"" + std::string(kRegFileHeader) + "\""};
        }
        ++next_;
    }

    void keyLine(std::size_t number, std::string_view text) {
        // This also rejects a lone "[", so at least two characters remain and size() - 2 below
        // cannot wrap around.
        if (text.back() != ']') throw SyntaxError{number, "key line without closing ]"};
        std::string_view path = text.substr(1, text.size() - 2);
        RegChange change;
        change.line = number;
        change.kind = RegChange::Kind::OpenKey;
        // A dash right after the bracket deletes the key: [-HKCU\X] gives DeleteKey for HKCU\X.
        if (!path.empty() && path.front() == kDeleteMark) {
            change.kind = RegChange::Kind::DeleteKey;
            path.remove_prefix(1);
        }
        // Only the root word is resolved here; the components behind it are passed on unchecked.
        if (parseWin32Path(path, change.key) != Status::Success) {
            throw SyntaxError{number, "unknown root key in [" + std::string(path) + "]"};
        }
        // The lines were split at LF, so CR is the only break that can still be present.
        if (!fitsOnOneLine(path)) throw SyntaxError{number, "a carriage return inside a key name"};
        // A deleted key closes the section, so value lines below it are refused instead of landing
        // in the key opened before it. The second flag only selects the error message.
        inKey_ = change.kind == RegChange::Kind::OpenKey;
        inDeletedKey_ = !inKey_;
        changes_.push_back(std::move(change));
    }

    void valueLine(std::size_t number, std::string_view text) {
        if (!inKey_) {
            throw SyntaxError{number, inDeletedKey_ ? "value line below a deleted key"
                                                    : "value line before the first [KEY]"};
        }
        RegChange change;
        change.line = number;
        std::size_t pos = 0;
        // For @ the name stays empty, which stands for the default value.
        if (text.front() == '@') {
            pos = 1;
        } else {
            change.valueName = quotedString(number, text, pos);
            if (!fitsOnOneLine(change.valueName)) {
                throw SyntaxError{number, "a carriage return inside a value name"};
            }
        }
        std::string_view rest = trim(text.substr(pos));
        if (rest.empty() || rest.front() != '=') throw SyntaxError{number, "expected = after the value name"};
        rest = trim(rest.substr(1));
        if (rest.empty()) throw SyntaxError{number, "no value data after = (expected \"text\", dword:, hex: or -)"};
        // Only a dash on its own deletes the value; "-1" goes on to data() and is refused there as
        // unknown.
        if (rest.size() == 1 && rest.front() == kDeleteMark) {
            change.kind = RegChange::Kind::DeleteValue;
        } else {
            change.kind = RegChange::Kind::SetValue;
            change.value = data(number, rest);
        }
        changes_.push_back(std::move(change));
    }

    // Reads "..." starting at text[pos] with the escapes \\ and \"; leaves pos after the quote.
    static std::string quotedString(std::size_t number, std::string_view text, std::size_t& pos) {
        std::string out;
        // Starts behind the opening quote. For "a\\b" in quotes (6 characters) the result is a\b
        // and pos ends at 6.
        for (++pos; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (c == '"') {
                ++pos;
                return out;
            }
            if (c == '\\') {
                if (pos + 1 == text.size() || (text[pos + 1] != '\\' && text[pos + 1] != '"')) {
                    throw SyntaxError{number, "unknown escape in a quoted string (only \\\\ and \\\" are allowed)"};
                }
                // Skips the backslash so that the line below appends the escaped character, which
                // is also why an escaped quote does not end the string.
                ++pos;
            }
            out += text[pos];
        }
        throw SyntaxError{number, "quoted string without closing quote"};
    }

    // Chooses the form by its prefix, which must be in lower case. The prefix hex has no colon
    // because a type number may follow it.
    Value data(std::size_t number, std::string_view rest) {
        if (rest.front() == '"') {
            std::size_t pos = 0;
            const std::string text = quotedString(number, rest, pos);
            if (!trim(rest.substr(pos)).empty()) throw SyntaxError{number, "text after the closing quote"};
            return *stringValue(text);  // the decoded file is valid UTF-8
        }
        if (rest.starts_with(kDwordPrefix)) {
            const auto number32 = parseHexNumber(rest.substr(kDwordPrefix.size()), 8);
            if (!number32) throw SyntaxError{number, "dword: needs 1 to 8 hex digits"};
            return dwordValue(*number32);
        }
        if (rest.starts_with(kHexPrefix)) return hexData(number, rest.substr(kHexPrefix.size()));
        throw SyntaxError{number, "unknown value data (expected \"text\", dword:, hex: or -)"};
    }

    // "(t):xx,xx,..." or ":xx,..." with backslash continuation lines.
    Value hexData(std::size_t number, std::string_view rest) {
        // Without a type in parentheses the bytes are Binary.
        Value value{ValueType::Binary, {}};
        if (!rest.empty() && rest.front() == '(') {
            const auto close = rest.find(')');
            // For "(7):01" the closing parenthesis is at 2, so one digit is parsed and three
            // characters are dropped, leaving ":01". Empty parentheses fail because parseHexNumber
            // refuses empty text.
            const auto type = close == std::string_view::npos
                                  ? std::nullopt
                                  : parseHexNumber(rest.substr(1, close - 1), 8);
            if (!type) throw SyntaxError{number, "hex(type) needs a hex type number"};
            // The enum has a fixed 32-bit base, so type numbers without an enumerator are kept as
            // they are.
            value.type = static_cast<ValueType>(*type);
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':') throw SyntaxError{number, "expected : after hex"};
        rest.remove_prefix(1);

        // Follows the physical line being read, so an error in a continuation line is reported
        // there and not at the value's first line.
        std::size_t lineNumber = number;
        std::string_view chunk = trim(rest);
        while (true) {
            const bool continues = !chunk.empty() && chunk.back() == kContinuationMark;
            // The mark is removed before the bytes are parsed. "01,\" followed by "  02" gives the
            // chunks "01," and "02", and so the bytes 01 02.
            if (continues) chunk = trim(chunk.substr(0, chunk.size() - 1));
            hexBytes(lineNumber, chunk, continues, value.data);
            if (!continues) return value;
            if (next_ == lines_.size()) throw SyntaxError{lineNumber, "continuation past the end of the file"};
            lineNumber = lines_[next_].number;
            // The line is consumed here, so run() does not see it again as a line of its own.
            chunk = trim(lines_[next_++].text);
        }
    }

    // Comma-separated bytes; a trailing comma is allowed where the list goes on or ends.
    static void hexBytes(std::size_t number, std::string_view chunk, bool continues,
                         std::vector<std::uint8_t>& out) {
        // An empty chunk adds nothing, so "hex:" alone gives a value with zero bytes.
        while (!chunk.empty()) {
            const auto comma = chunk.find(',');
            const std::string_view token = trim(chunk.substr(0, comma));
            const auto byte = parseHexNumber(token, 2);
            // An empty token is refused as well, so "01,,02" fails at the second comma.
            if (!byte) throw SyntaxError{number, "bad hex byte \"" + std::string(token) + "\""};
            out.push_back(static_cast<std::uint8_t>(*byte));
            if (comma == std::string_view::npos) {
                // A chunk that ends in a byte without a comma cannot be continued: "01\" is an
                // error, "01,\" is not.
                if (continues) throw SyntaxError{number, "missing comma before the line continuation"};
                return;
            }
            // After a trailing comma this leaves an empty chunk, which ends the loop without an
            // error.
            chunk = trim(chunk.substr(comma + 1));
        }
    }

    const std::vector<TextLine>& lines_;
    // Index of the next unread line, shared by the main loop and the hex continuation.
    std::size_t next_ = 0;
    // True only while the last key line opened a key; value lines are accepted only then.
    bool inKey_ = false;
    bool inDeletedKey_ = false;
    std::vector<RegChange> changes_;
};

}  // namespace

ParseResult parseRegLines(const std::vector<TextLine>& lines) {
    ParseResult result;
    try {
        // The assignment happens only if the run completes, so a failed parse returns no changes
        // at all, not even those before the error.
        result.changes = Parser(lines).run();
    } catch (const SyntaxError& error) {
        result.ok = false;
        result.line = error.line;
        result.message = error.message;
    }
    return result;
}

}  // namespace registry::detail
