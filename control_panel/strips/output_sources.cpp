/*
 * Turns output source codes into selector texts and back by searching one shared table, so both
 * directions agree.
 */
#include "output_sources.h"

#include <cstring>

namespace output_source {
namespace {
struct Entry {
    std::uint16_t code;
    const char* text;
};
// kSwReturn must stay the first entry: TextOf falls back to entry 0, while CodeOf falls back to
// the constant.
constexpr Entry kSources[] = {
    {kSwReturn, "sw rtn"}, {kMixer, "mixer"}, {kIn12, "1/2 in"},  {kIn34, "3/4 in"},
    {kIn56, "5/6 in"},     {kIn78, "7/8 in"}, {kAesIn, "aes in"}, {kAesInvertedIn, "aes inv in"},
};
}  // namespace

const char* TextOf(std::uint16_t code) {
    for (const Entry& e : kSources)
        if (e.code == code) return e.text;
    return kSources[0].text;
}

std::uint16_t CodeOf(const char* text) {
    if (!text) return kSwReturn;
    for (const Entry& e : kSources)
        if (std::strcmp(e.text, text) == 0) return e.code;
    return kSwReturn;
}

}  // namespace output_source
