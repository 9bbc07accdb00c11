/*
 * Holds the table of settings and the conversions between their text, JSON and library forms. A
 * setting's kind selects how text is parsed and printed, while its name selects the DEVICE_DATA
 * field to read or the library function to call. Reading works on a DEVICE_DATA the caller has
 * already fetched; writing parses the text first and calls the library only when the text is
 * acceptable. The table and the name tests in ReadSetting and WriteSetting have to be kept in
 * step.
 */
#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kestrelctl {
namespace {

// Each entry gives name, help, last channel and kind; a last channel of 0 marks a board-wide
// setting. The last channel must not exceed the matching array in DEVICE_DATA, because callers
// loop up to it and ReadSetting does not check. The order here is the order in which settings and
// dump print.
constexpr Setting kSettings[] = {
    {"dac-level", "output converter level, dB (up to +127)", 10, ValueKind::Level},
    {"adc-level", "input converter level, dB (up to +127)", 10, ValueKind::Level},
    {"input-mixer-level", "monitor mixer level of an input, dB (up to 0)", 10, ValueKind::Level},
    {"input-mixer-pan", "monitor mixer pan of an input, -127 right .. +127 left", 10, ValueKind::Pan},
    {"sw-return-level", "monitor mixer level of a software return, dB (up to 0)", 10, ValueKind::Level},
    {"sw-return-pan", "monitor mixer pan of a software return", 10, ValueKind::Pan},
    {"mixer-output-level", "monitor mixer output level, dB (up to 0), channels 1-2", 2, ValueKind::Level},
    {"output-source", "source of an output, 0..7", 10, ValueKind::Number},
    {"sync-source", "clock source, 0..3", 0, ValueKind::Number},
    {"sample-rate", "sample rate in Hz (+1 / -1 step through the rates)", 0, ValueKind::Number},
    {"buffer-size", "buffer size in frames (+1 / -1 step through the sizes)", 0, ValueKind::Number},
    {"solo", "solo mask (64 bits)", 0, ValueKind::Mask},
    {"mute", "mute mask (64 bits)", 0, ValueKind::Mask},
    {"link", "link mask (64 bits)", 0, ValueKind::Mask},
    {"combined-mask", "effective mute mask from solo and mute (read only)", 0, ValueKind::ReadOnly},
    {"clock-status", "external clock status (read only)", 0, ValueKind::ReadOnly},
    {"out-dim", "output dim, 0 or 1", 0, ValueKind::Number},
    {"out-mute", "output mute, 0 or 1", 0, ValueKind::Number},
    {"asio-dm-disable", "ASIO direct monitoring disabled, 0 or 1", 0, ValueKind::Number},
    {"spdif", "digital output settings: mode,dataType,emphasis,scms1,scms2", 0, ValueKind::Spdif},
    {"input-inversion", "input inversion", 0, ValueKind::Number},
    {"channel910-source", "source of channels 9 and 10", 0, ValueKind::Number},
    {"spdif-source", "digital output source", 0, ValueKind::Number},
    {"bass-management", "bass management parameters, 120 bytes in hex", 0, ValueKind::Bytes},
};

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// With hi 1 and lo 5 the result is 0x0000000100000005.
std::uint64_t Mask(uint32_t lo, uint32_t hi) { return (static_cast<std::uint64_t>(hi) << 32) | lo; }

// Both bounds are inclusive. Base 0 lets the prefix choose the notation, so "16" and "0x10" both
// give 16, but "010" is octal and gives 8.
std::optional<long long> ParseInteger(const std::string& text, long long low, long long high)
{
    if (text.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // errno catches numbers beyond long long, which strtoll would otherwise return as its limit.
    // The test on end refuses leftovers, so "12x" fails instead of counting as 12.
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> ParseMask(const std::string& text)
{
    // strtoull accepts a minus sign and wraps, so "-1" would quietly become a mask with all 64
    // bits set.
    if (text.empty() || text[0] == '-')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

// "-6", "-6dB", "-6.5 dB", "off".
std::optional<float> ParseDecibels(std::string text)
{
    // -144 lies under the -128 limit below which FormatSetting prints "off", so the word survives
    // a write and read-back if the board keeps the level.
    if (text == "off")
        return -144.0f;
    // The forms with a space come before their bare twins; otherwise "-6 dB" would lose only "dB"
    // and strtof would stop at the space left behind. The size test keeps a lone "dB" whole, and
    // it then fails as a number.
    for (const char* unit : {" dB", "dB", " db", "db"})
        if (text.size() > std::string_view(unit).size() && text.ends_with(unit)) {
            text.resize(text.size() - std::string_view(unit).size());
            break;
        }
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // strtof also accepts "inf" and "nan", and returns infinity for a number too large for a
    // float; none of these may reach the library.
    if (*end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads exactly count bytes, either as pairs of hex digits or as comma-separated numbers from 0 to
// 255. A wrong count is refused, so callers may index the result up to count - 1.
std::optional<std::vector<std::uint8_t>> ParseBytes(const std::string& text, std::size_t count, bool hex)
{
    std::vector<std::uint8_t> bytes;
    if (hex) {
        // Spaces and colons are dropped wherever they stand, so "00:1f 20" and "001f20" are the
        // same three bytes. The length is checked after that: 120 bytes need 240 digits.
        std::string digits;
        for (char c : text)
            if (c != ' ' && c != ':')
                digits.push_back(c);
        if (digits.size() != 2 * count)
            return std::nullopt;
        for (std::size_t i = 0; i < count; ++i) {
            // The 0x prefix makes ParseInteger read the pair as hex, so "7f" gives 127 and "08" is
            // not taken for octal.
            auto byte = ParseInteger("0x" + digits.substr(2 * i, 2), 0, 255);
            if (!byte || !std::isxdigit(static_cast<unsigned char>(digits[2 * i])))
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(*byte));
        }
        return bytes;
    }
    std::size_t start = 0;
    // Uses <= so that a trailing comma still yields one empty part. For "1,0," the last start is
    // 4, equal to the size, and the empty part is refused by ParseInteger.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto byte = ParseInteger(part, 0, 255);
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (bytes.size() != count)
        return std::nullopt;
    return bytes;
}

}  // namespace

// The span points into the static table, so it and the entries stay valid for the whole run.
std::span<const Setting> AllSettings() { return kSettings; }

// Names must match exactly, including case; null means there is no such setting.
const Setting* FindSetting(std::string_view name)
{
    for (const Setting& setting : kSettings)
        if (setting.name == name)
            return &setting;
    return nullptr;
}

bool IsBassManagement(const Setting& setting) { return setting.kind == ValueKind::Bytes; }

// channel counts from 1 and must already be checked against lastChannel. Board-wide settings are
// called with 0, which makes i -1, but their branches never use it.
nlohmann::json ReadSetting(const Setting& setting, const DEVICE_DATA& d, int channel)
{
    const int i = channel - 1;
    const std::string_view n = setting.name;
    if (n == "dac-level") return d.dacLevel[i];
    if (n == "adc-level") return d.adcLevel[i];
    if (n == "input-mixer-level") return d.inputMixerLevel[i];
    if (n == "input-mixer-pan") return d.inputMixerPan[i];
    if (n == "sw-return-level") return d.swReturnMixerLevel[i];
    if (n == "sw-return-pan") return d.swReturnMixerPan[i];
    if (n == "mixer-output-level") return d.mixerOutputLevel[i];
    if (n == "output-source") return d.outputSource[i];
    if (n == "sync-source") return d.syncSource;
    if (n == "sample-rate") return d.sampleRate;
    if (n == "buffer-size") return d.bufferSize;
    // Masks are stored as two 32-bit halves and joined here, so callers see one 64-bit number.
    if (n == "solo") return Mask(d.soloLo, d.soloHi);
    if (n == "mute") return Mask(d.muteLo, d.muteHi);
    if (n == "link") return Mask(d.linkLo, d.linkHi);
    if (n == "combined-mask") return Mask(d.combinedMaskLo, d.combinedMaskHi);
    if (n == "clock-status") return d.clockStatus;
    if (n == "out-dim") return d.outDim;
    if (n == "out-mute") return d.outMute;
    if (n == "asio-dm-disable") return d.asioDmDisable;
    if (n == "spdif") {
        const SPDIF_SETTINGS s = d.spdifSettings;
        return nlohmann::json::array({s.mode, s.dataType, s.emphasis, s.scms1, s.scms2});
    }
    if (n == "input-inversion") return d.inputInversion;
    if (n == "channel910-source") return d.channel910Source;
    if (n == "spdif-source") return d.spdifSource;
    // Reached for bass-management, whose bytes need a library call of their own; callers test
    // IsBassManagement before coming here.
    return nullptr;
}

// Expects the JSON type that ReadSetting gives for the setting; a value of another type, such as
// null for a level, makes get throw.
std::string FormatSetting(const Setting& setting, const nlohmann::json& value)
{
    char text[64];
    switch (setting.kind) {
    case ValueKind::Level:
        // Anything at or below -128 dB counts as off, not just the -144 that "off" is parsed to.
        if (value.get<float>() <= -128.0f)
            return "off";
        std::snprintf(text, sizeof text, "%.2f dB", value.get<double>());
        return text;
    case ValueKind::Pan:
        std::snprintf(text, sizeof text, "%.2f", value.get<double>());
        return text;
    case ValueKind::Mask:
        std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value.get<std::uint64_t>()));
        return text;
    case ValueKind::Spdif: {
        std::string joined;
        // Joins the bytes with commas in the order ReadSetting listed them, giving text like
        // "1,0,3,0,0", which WriteSetting can parse again.
        for (const auto& byte : value)
            joined += (joined.empty() ? "" : ",") + std::to_string(byte.get<int>());
        return joined;
    }
    case ValueKind::ReadOnly:
        // The two read-only settings differ in shape: the combined mask prints as 16 hex digits
        // like the other masks, while the clock status prints as plain JSON.
        if (setting.name == "combined-mask") {
            std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value.get<std::uint64_t>()));
            return text;
        }
        return value.dump();
    default:
        return value.is_string() ? value.get<std::string>() : value.dump();
    }
}

// A non-empty badValue in the result means the text was refused here and the library was not
// called. An empty one means the code alone tells the outcome. Within a kind the last return has
// no name test, so a new setting of that kind needs its own test before it, or its value goes to
// the wrong function.
SetResult WriteSetting(const Setting& setting, int32_t device, int32_t channel, const std::string& text)
{
    const std::string_view n = setting.name;
    switch (setting.kind) {
    case ValueKind::Level: {
        auto dB = ParseDecibels(text);
        if (!dB)
            return {DEP_ERR_BAD_VALUE, "not a level in dB: '" + text + "' (a number such as -6 or -6dB, or off)"};
        if (n == "dac-level") return {depSetDACLevel(device, channel, *dB), {}};
        if (n == "adc-level") return {depSetADCLevel(device, channel, *dB), {}};
        if (n == "input-mixer-level") return {depSetInputMixerLevel(device, channel, *dB), {}};
        if (n == "sw-return-level") return {depSetSWReturnMixerLevel(device, channel, *dB), {}};
        return {depSetMixerOutputLevel(device, channel, *dB), {}};
    }
    case ValueKind::Pan: {
        auto pan = ParseDecibels(text);
        // The level parser is shared, and it would turn "off" into -144, which has no meaning as a
        // pan.
        if (!pan || text == "off")
            return {DEP_ERR_BAD_VALUE, "not a pan: '" + text + "' (a number from -127 to 127)"};
        if (n == "input-mixer-pan") return {depSetInputMixerPan(device, channel, *pan), {}};
        return {depSetSWReturnMixerPan(device, channel, *pan), {}};
    }
    case ValueKind::Number: {
        // Limited to 32 bits before the cast below, which would otherwise turn 4294967297 into 1.
        // For the same reason "0xFFFFFFFF" is refused and not read as -1.
        auto value = ParseInteger(text, INT32_MIN, INT32_MAX);
        if (!value)
            return {DEP_ERR_BAD_VALUE, "not a 32-bit number: '" + text + "'"};
        const auto v = static_cast<int32_t>(*value);
        if (n == "output-source") {
            // The library counts only the low 16 bits of a source; a wider one is no source at all.
            if (v < INT16_MIN || v > INT16_MAX)
                return {DEP_ERR_BAD_SOURCE, {}};
            return {depSetOutputSource(device, channel, v), {}};
        }
        if (n == "sync-source") return {depSetSyncSource(device, v), {}};
        if (n == "sample-rate") return {depSetSampleRate(device, v), {}};
        if (n == "buffer-size") return {depSetBufferSize(device, v), {}};
        if (n == "out-dim") return {depSetOutDim(device, v), {}};
        if (n == "out-mute") return {depSetOutMute(device, v), {}};
        if (n == "asio-dm-disable") return {depSetAsioDmDisable(device, v), {}};
        if (n == "input-inversion") return {depSetInputInversion(device, v), {}};
        if (n == "channel910-source") return {depSetChannel910Source(device, v), {}};
        return {depSetSpdifSource(device, v), {}};
    }
    case ValueKind::Mask: {
        auto mask = ParseMask(text);
        if (!mask)
            return {DEP_ERR_BAD_VALUE, "not a 64-bit mask: '" + text + "' (decimal or 0x hex)"};
        // The cast keeps the low 32 bits and the shift brings down the high ones:
        // 0x0000000100000005 splits into lo 5 and hi 1, the reverse of Mask.
        const auto lo = static_cast<uint32_t>(*mask);
        const auto hi = static_cast<uint32_t>(*mask >> 32);
        if (n == "solo") return {depSetSolo(device, lo, hi), {}};
        if (n == "mute") return {depSetMute(device, lo, hi), {}};
        return {depSetLink(device, lo, hi), {}};
    }
    case ValueKind::Spdif: {
        auto bytes = ParseBytes(text, sizeof(SPDIF_SETTINGS), false);
        if (!bytes)
            return {DEP_ERR_BAD_VALUE, "not five bytes: '" + text + "' (such as 1,0,3,0,0)"};
        // Filled by position, so the order of the numbers in the text is the order of the
        // structure's members. ParseBytes has ensured there are as many bytes as the structure is
        // long.
        const SPDIF_SETTINGS s{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3], (*bytes)[4]};
        return {depSetSpdifSettings(device, s), {}};
    }
    case ValueKind::Bytes: {
        auto bytes = ParseBytes(text, DEP_BASS_MANAGEMENT_BYTES, true);
        if (!bytes)
            return {DEP_ERR_BAD_VALUE, "not 120 bytes of hex: '" + text + "'"};
        return {depSetBassManagementParams(device, bytes->data()), {}};
    }
    case ValueKind::ReadOnly:
        break;
    }
    // Only read-only settings get here, since the other kinds return inside the switch.
    return {DEP_ERR_BAD_VALUE, std::string(setting.name) + " is read only"};
}

std::string_view DepErrName(DEP_ERR error)
{
    // Returns the constant's own spelling. A code outside this list falls through to the name
    // after the switch, so an error line always has some name to print.
    switch (error) {
    case DEP_ERR_NONE: return "DEP_ERR_NONE";
    case DEP_ERR_BAD_CHANNEL: return "DEP_ERR_BAD_CHANNEL";
    case DEP_ERR_BAD_SOURCE: return "DEP_ERR_BAD_SOURCE";
    case DEP_ERR_BAD_OUTPUT: return "DEP_ERR_BAD_OUTPUT";
    case DEP_ERR_BAD_DEVICE: return "DEP_ERR_BAD_DEVICE";
    case DEP_ERR_UNAVAILABLE: return "DEP_ERR_UNAVAILABLE";
    case DEP_ERR_IO_FAILED: return "DEP_ERR_IO_FAILED";
    case DEP_ERR_BAD_VALUE: return "DEP_ERR_BAD_VALUE";
    }
    return "DEP_ERR_UNKNOWN";
}

}  // namespace kestrelctl
