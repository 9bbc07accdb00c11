#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "registry/status.h"

namespace registry {

class Store;

// Outcome of a .reg export or import. On failure `message` says what is wrong; for an import
// `line` is the 1-based line of the file where it went wrong (0 when no line is to blame). The
// messages of the file functions name the file, and the line where there is one
// ("/x/a.reg line 5: bad hex byte ..."), so a caller prints them as they are.
struct RegFileResult {
    Status status = Status::Success;
    std::size_t line = 0;
    std::string message;
    bool ok() const { return status == Status::Success; }
};

// Writes the regedit 5 text format ("Windows Registry Editor Version 5.00"), UTF-16LE with a
// byte order mark and CRLF line ends, as regedit does. `subtree` is a full key path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\x", "HKLM\...", "\Registry\Machine\...") whose key and
// descendants are written; without it every root is written (HKEY_CLASSES_ROOT appears inside
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes). The file is replaced only once it is complete.
RegFileResult exportRegFile(Store& store, const std::filesystem::path& file,
                            const std::optional<std::string>& subtree = std::nullopt);

// Reads a regedit 5 file (UTF-16LE with byte order mark, or UTF-8/ASCII) and applies it as one
// transaction: [KEY] creates, [-KEY] deletes a tree, "name"=- deletes a value. A malformed file
// or a change the store refuses reports the line and changes nothing.
RegFileResult importRegFile(Store& store, const std::filesystem::path& file);

// The same two on text in memory, for tests and tools that already hold the text. The text of
// importRegText is UTF-8; exportRegText returns UTF-8 with "\r\n" line ends and no byte order mark.
RegFileResult importRegText(Store& store, std::string_view utf8Text);
RegFileResult exportRegText(Store& store, std::string& utf8Text,
                            const std::optional<std::string>& subtree = std::nullopt);

}  // namespace registry
