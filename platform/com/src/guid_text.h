#pragma once

#include <string>
#include <string_view>

#include "win32_api/base_types.h"

namespace com {

// The braced registry form of a GUID, upper-case hex digits.
std::u16string formatGuid(const GUID& guid);
// The braced form, digits in either case; false for anything else.
bool parseGuid(std::u16string_view text, GUID& guid);

}  // namespace com
