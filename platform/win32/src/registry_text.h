#pragma once
// Conversions between the ANSI calls and the store (UTF-8 names, UTF-16LE string values).

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "registry/status.h"

namespace win32::detail {

LONG errorFromRegistry(registry::Status status);
// ANSI is Latin-1 here: each byte is one character.
std::string utf8FromAnsi(std::string_view text);
std::string ansiFromUtf16(const std::uint8_t* data, std::size_t bytes);

}  // namespace win32::detail
