#pragma once

// Validation and case folding of key paths and value names before they reach the database.

#include <string>
#include <string_view>
#include <vector>

#include "registry/status.h"

namespace registry::detail {

struct KeyName {
    std::string stored;  // as the caller wrote it
    std::string folded;  // the form that is compared
};

// Splits a backslash-separated path into checked names. The empty path gives no names; an
// empty component (leading, trailing or doubled separator), a NUL, bad UTF-8 or a name longer
// than the Windows limit gives InvalidArgument.
Status splitKeyPath(std::string_view path, std::vector<KeyName>& names);

// Checks one value name (which may contain backslashes; empty is the default value).
Status checkValueName(std::string_view name, KeyName& checked);

}  // namespace registry::detail
