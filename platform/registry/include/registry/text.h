#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace registry {

// UTF-8 <-> UTF-16 conversion. Both return nullopt for malformed input (bad UTF-8 sequences,
// overlong forms, unpaired surrogates).
std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);
std::optional<std::string> utf16ToUtf8(std::u16string_view utf16);

// Number of UTF-16 code units of a valid UTF-8 string (what Windows counts as its length).
std::size_t utf16Length(std::string_view utf8);

// The form in which names are compared: every BMP letter of the Latin, Greek, Cyrillic and
// full-width Latin blocks upper-cased the way Windows upper-cases registry names; everything
// else unchanged. nullopt for malformed UTF-8.
std::optional<std::string> foldName(std::string_view utf8);

}  // namespace registry
