// The output source codes a board takes for each output (the third argument of
// depSetOutputSource) and the selector texts that stand for them.
#pragma once

#include <cstdint>

namespace output_source {

constexpr std::uint16_t kSwReturn = 0;  // also what any unlisted code shows
constexpr std::uint16_t kMixer = 1;
constexpr std::uint16_t kIn12 = 2;
constexpr std::uint16_t kIn34 = 3;
constexpr std::uint16_t kIn56 = 4;
constexpr std::uint16_t kIn78 = 5;
constexpr std::uint16_t kAesIn = 6;
constexpr std::uint16_t kAesInvertedIn = 7;

// The selector text of a code; unlisted codes read as the software return.
const char* TextOf(std::uint16_t code);
// The code of a selector text; a text that names no source is the software return (0).
std::uint16_t CodeOf(const char* text);

}  // namespace output_source
