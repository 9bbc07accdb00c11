#pragma once
// The board settings kestrel-ctl reads and changes by name: where each one stands in DEVICE_DATA,
// which dep function changes it, its channel range and the form of its value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrelpnl.h"

namespace kestrelctl {

enum class ValueKind {
    Level,     // dB, or "off"
    Pan,       // -127 (right) .. +127 (left)
    Number,    // a signed 32-bit number
    Mask,      // a 64-bit channel mask, decimal or 0x hex
    Spdif,     // five bytes "m,d,e,s1,s2"
    Bytes,     // hex bytes (bass management)
    ReadOnly,  // shown only
};

struct Setting {
    std::string_view name;
    std::string_view help;
    int lastChannel;  // 0: the setting has no channel
    ValueKind kind;
};

std::span<const Setting> AllSettings();
const Setting* FindSetting(std::string_view name);

// The value of a setting, for one channel where it has channels, from a DEVICE_DATA read.
nlohmann::json ReadSetting(const Setting& setting, const DEVICE_DATA& data, int channel);
// Text of a value for people: "-6.00 dB", "off", "0x0000000000000005", "1,0,3,0,0".
std::string FormatSetting(const Setting& setting, const nlohmann::json& value);
// Reads the bass-management block separately (it is not in DEVICE_DATA).
bool IsBassManagement(const Setting& setting);

struct SetResult {
    DEP_ERR result = DEP_ERR_NONE;
    std::string badValue;  // set when the text is no value of the setting's kind
};
// Parses `text` for the setting's kind and calls its dep function.
SetResult WriteSetting(const Setting& setting, int32_t device, int32_t channel, const std::string& text);

// "DEP_ERR_BAD_CHANNEL" and the like.
std::string_view DepErrName(DEP_ERR error);

}  // namespace kestrelctl
