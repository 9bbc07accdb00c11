#pragma once
// Conversions between the kernel's UTF-16 strings and the host's strings.

#include <string>
#include <string_view>

#include "ntddk.h"

namespace nt::detail {

std::u16string fromUnicodeString(const UNICODE_STRING& string);
std::u16string fromWide(PCWSTR text);
// Lossless for valid UTF-16; invalid units become U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);
std::size_t wideLength(PCWSTR text);

}  // namespace nt::detail
