// Writes keys and values in the regedit 5 text form. Strings that regedit would show as text
// ("name"="...") are written that way only when they read back to the same bytes; anything
// else is written as hex of its type, so an export always imports to identical data.

#include <cstdio>

#include "reg_format.h"
#include "registry/paths.h"
#include "registry/reg_file.h"
#include "registry/store.h"
#include "registry/value_codec.h"

namespace registry {
namespace {

using detail::kLineEnd;

// Carries a status together with its message out of the recursive export. It is thrown and caught
// inside the transaction callback, which hands the status on as its return value.
struct ExportError {
    Status status;
    std::string message;
};

// Escapes just the two characters the parser accepts after a backslash, so C:\a is written as
// "C:\\a" and reads back unchanged.
std::string escapedQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string hexByte(std::uint8_t byte) {
    // Two digits and the terminating NUL.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    return digits;
}

// Takes the line by value because it already holds the name and the hex prefix, which count
// towards the width. Empty data writes the prefix alone, which the parser reads back as zero
// bytes.
void appendHex(std::string& out, std::string line, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        line += hexByte(data[i]);
        if (i + 1 == data.size()) break;
        line += ',';
        // The check follows the comma because the parser requires one before a continuation mark.
        // With "a"=hex: (8 characters) and 3 more per byte, the line breaks after 23 bytes at 77
        // characters, and the mark is added to that. Indented lines start at 2 and break after 25
        // bytes, also at 77.
        if (line.size() >= detail::kHexWrapColumn) {
            out += line;
            out += detail::kContinuationMark;
            out += kLineEnd;
            line = std::string(detail::kContinuationIndent);
        }
    }
    out += line;
    out += kLineEnd;
}

void appendValue(std::string& out, const NamedValue& named) {
    std::string line =
        named.name.empty() ? std::string(detail::kDefaultValueName) : escapedQuoted(named.name);
    line += '=';
    const Value& value = named.value;
    if (value.type == ValueType::String) {
        // A string without a terminator or with a line break falls through to the hex form and
        // becomes hex(1):, which preserves its exact bytes.
        if (const auto text = readString(value); text && detail::fitsOnOneLine(*text)) {
            out += line + escapedQuoted(*text);
            out += kLineEnd;
            return;
        }
    }
    if (value.type == ValueType::Dword) {
        // Data that does not read as a 32-bit number cannot be shown as dword: and falls through
        // to hex(4):.
        if (const auto number = readDword(value)) {
            char digits[9];
            // Padded to eight digits, so 10 is written as dword:0000000a; the ninth char holds the
            // NUL.
            std::snprintf(digits, sizeof digits, "%08x", *number);
            out += line + std::string(detail::kDwordPrefix) + digits;
            out += kLineEnd;
            return;
        }
    }
    line += detail::kHexPrefix;
    // Plain hex: means Binary to the parser, so other types must state their number, in hex:
    // MultiString gives hex(7): and Qword gives hex(b):.
    if (value.type != ValueType::Binary) {
        char type[16];
        std::snprintf(type, sizeof type, "(%x)", static_cast<unsigned>(value.type));
        line += type;
    }
    line += ':';
    appendHex(out, std::move(line), value.data);
}

// Appends a subtree to one growing text, depth first. Each section header holds the full path, so
// a section does not depend on the one above it. Errors leave by exception, which unwinds the
// recursion at once.
class Exporter {
public:
    explicit Exporter(Store& store) : store_(store) {}

    // Writes `key` under the header `displayPath`, then its subkeys in enumeration order.
    void key(KeyRef key, const std::string& displayPath) {
        // Checked before anything of this key is written; the path includes the key's own name, so
        // this covers subkeys as the recursion reaches them.
        if (!detail::fitsOnOneLine(displayPath)) {
            throw ExportError{Status::InvalidArgument,
                              "key name with a line break cannot be exported: " + displayPath};
        }
        text += kLineEnd;
        text += "[" + displayPath + "]";
        text += kLineEnd;
        {
            // The inner scope frees the values before the recursion, so that a deep tree does not
            // hold the data of every ancestor in memory.
            std::vector<NamedValue> values;
            check(store_.listValues(key, values), displayPath);
            for (const NamedValue& named : values) {
                if (!detail::fitsOnOneLine(named.name)) {
                    throw ExportError{Status::InvalidArgument,
                                      "value name with a line break cannot be exported in " +
                                          displayPath};
                }
                appendValue(text, named);
            }
        }
        std::vector<Subkey> subkeys;
        check(store_.listSubkeys(key, subkeys), displayPath);
        for (const Subkey& subkey : subkeys) this->key(subkey.key, displayPath + "\\" + subkey.name);
    }

    std::string text;

private:
    static void check(Status status, const std::string& where) {
        if (status != Status::Success) {
            throw ExportError{status, std::string("cannot read ") + where + ": " + statusName(status)};
        }
    }

    Store& store_;
};

// The header under which a requested subtree is written: the root as the caller named it, the
// path in the case it is stored with.
Status displayPathOf(Store& store, const KeyLocation& location, KeyRef key, std::string& display) {
    Root root{};
    std::string stored;
    if (const Status status = store.keyPath(key, root, stored); status != Status::Success) {
        return status;
    }
    // The stored path of a classes key includes the path of the classes key itself, which the
    // HKEY_CLASSES_ROOT header already implies. With "SOFTWARE\Classes" (16 characters),
    // "SOFTWARE\Classes\.txt" is cut at 17 to ".txt"; the classes key itself leaves an empty path
    // and the header is just the root name.
    if (location.root == Root::ClassesRoot) {
        std::string classes;
        store.keyPath(store.rootKey(Root::ClassesRoot), root, classes);
        stored = stored.size() > classes.size() ? stored.substr(classes.size() + 1) : std::string{};
    }
    display = formatWin32Path(KeyLocation{location.root, stored});
    return Status::Success;
}

}  // namespace

RegFileResult exportRegText(Store& store, std::string& utf8Text,
                            const std::optional<std::string>& subtree) {
    RegFileResult result;
    Exporter exporter(store);
    exporter.text = std::string(detail::kRegFileHeader) + std::string(kLineEnd);
    // One transaction, so the text is a consistent picture even while other programs write.
    result.status = store.transaction([&] {
        // Catching here keeps the exception inside the callback, so the transaction sees an
        // ordinary status while the message is saved in the result.
        try {
            if (subtree) {
                KeyLocation location;
                if (parseFullPath(*subtree, location) != Status::Success) {
                    throw ExportError{Status::InvalidArgument, "not a registry key path: " + *subtree};
                }
                KeyRef key;
                if (const Status status = store.openKey(location.root, location.path, key);
                    status != Status::Success) {
                    throw ExportError{status, "key " + *subtree + " does not exist"};
                }
                std::string display;
                if (const Status status = displayPathOf(store, location, key, display);
                    status != Status::Success) {
                    throw ExportError{status, std::string("cannot read ") + *subtree};
                }
                exporter.key(key, display);
            } else {
                // ClassesRoot is left out because its keys lie below LocalMachine and would
                // otherwise be written twice.
                for (const Root root : {Root::LocalMachine, Root::CurrentUser, Root::Users}) {
                    exporter.key(store.rootKey(root), rootName(root));
                }
            }
        } catch (const ExportError& error) {
            result.message = error.message;
            return error.status;
        }
        return Status::Success;
    });
    // An empty message means no ExportError was caught, so the failure came from the transaction
    // itself and the store's own error text is used.
    if (result.status == Status::StoreError && result.message.empty()) {
        result.message = "registry store failed: " + store.lastError();
    }
    // The caller's text is assigned only on success; a failed export leaves it as it was.
    if (result.ok()) {
        exporter.text += kLineEnd;
        utf8Text = std::move(exporter.text);
    }
    return result;
}

}  // namespace registry
