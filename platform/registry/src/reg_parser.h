#pragma once

// Parsing of regedit 5 text into the list of changes it asks for. Parsing touches no store, so
// a file with a syntax error anywhere changes nothing.

#include <cstddef>
#include <string>
#include <vector>

#include "reg_format.h"
#include "registry/paths.h"
#include "registry/types.h"

namespace registry::detail {

struct RegChange {
    enum class Kind { OpenKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::OpenKey;
    std::size_t line = 0;
    KeyLocation key;        // OpenKey, DeleteKey
    std::string valueName;  // SetValue, DeleteValue; empty for the default value
    Value value;            // SetValue
};

struct ParseResult {
    bool ok = true;
    std::size_t line = 0;
    std::string message;
    std::vector<RegChange> changes;
};

ParseResult parseRegLines(const std::vector<TextLine>& lines);

}  // namespace registry::detail
