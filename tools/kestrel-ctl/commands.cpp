// The one-shot commands: list, settings, get, set, dump, meters.
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "ctl.h"
#include "settings.h"

namespace kestrelctl {
namespace {

// Runs one parsed command against the opened panel library and writes the answer to the given
// output stream, as text or as JSON. RunCommand picks the handler by name; each handler returns an
// exit code, and failures go through Fail, which puts one line on the error stream. Values travel
// from the library's DEVICE_DATA through ReadSetting, and in text through FormatSetting, so get,
// dump and the read-back after a set print a setting alike. Listing the settings needs no library
// call, while the other commands rely on the caller having opened the devices first.
int Fail(std::ostream& err, const std::string& what, DEP_ERR error, const std::string& detail = {})
{
    err << "kestrel-ctl: " << what << ": " << DepErrName(error) << (detail.empty() ? "" : " (" + detail + ")") << "\n";
    return kExitFailure;
}

// The upper bound comes from the table entry, so output-source with a lastChannel of 10 gives
// "outputs 1..10". It makes sense only for a setting that has channels, where lastChannel is above
// 0.
std::string ChannelRange(const Setting& setting)
{
    return (setting.name == "output-source" ? "outputs 1.." : "channels 1..") + std::to_string(setting.lastChannel);
}

std::string HexBytes(const unsigned char* bytes, std::size_t count)
{
    std::string text;
    // Room for two digits and the terminating null. The leading zero is kept, so 5 becomes "05"
    // and the text has exactly two characters per byte, the form ParseBytes accepts when the
    // string is given back to set.
    char two[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

// Text lines go out as each board is read, JSON only after the loop. A failure on a later board
// therefore leaves the earlier boards' text on the stream, while in JSON mode nothing has been
// printed yet.
int List(const Options& options, std::ostream& out, std::ostream& err)
{
    nlohmann::json boards = nlohmann::json::array();
    for (int32_t device = 0; device < depGetNumDevices(); ++device) {
        HWDETAILSTRUCT info{};
        DRIVER_VERSION_INFO version{};
        if (DEP_ERR e = depGetDeviceInfo(device, &info); e != DEP_ERR_NONE)
            return Fail(err, "device " + std::to_string(device) + ": device info", e);
        if (DEP_ERR e = depGetDriverAndFirmwareVersion(device, &version); e != DEP_ERR_NONE)
            return Fail(err, "device " + std::to_string(device) + ": driver version", e);
        // Eight padded hex digits, the 0x and the null take 11 characters; a code of 26 prints as
        // 0x0000001A.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", info.modelCode);
        boards.push_back({{"device", device},
                          {"modelCode", code},
                          {"inputs", info.inputs},
                          {"outputs", info.outputs},
                          {"driver",
                           {{"major", version.major},
                            {"minor", version.minor},
                            {"build", version.build},
                            {"firmware", {version.firmware[0], version.firmware[1], version.firmware[2]}}}}});
        if (!options.json)
            out << device << "  model " << code << "  " << info.inputs << " inputs, " << info.outputs
                << " outputs  driver " << version.major << "." << version.minor << " build " << version.build << "\n";
    }
    if (options.json)
        out << nlohmann::json{{"boards", boards}}.dump(2) << "\n";
    return kExitOk;
}

// Works from the static table alone, which lets main run it before a machine is started or a
// device opened.
int Settings(const Options& options, std::ostream& out)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Setting& setting : AllSettings()) {
        list.push_back({{"name", setting.name}, {"channels", setting.lastChannel}, {"help", setting.help}});
        if (!options.json) {
            std::string name(setting.name);
            if (setting.lastChannel != 0)
                name += " 1.." + std::to_string(setting.lastChannel);
            // Pads the name so the help texts line up. resize would also cut a longer name; the
            // longest now, such as "mixer-output-level 1..2", has 23 characters, so a new setting
            // must stay below 26 to keep a space before its help.
            name.resize(26, ' ');
            out << "  " << name << setting.help << "\n";
        }
    }
    if (options.json)
        out << nlohmann::json{{"settings", list}}.dump(2) << "\n";
    return kExitOk;
}

// get SETTING [CHANNEL], and the read-back after a set.
int Get(const Options& options, const Setting& setting, std::optional<long> channel, std::ostream& out,
        std::ostream& err)
{
    const int32_t device = options.device;
    const std::string what = "get " + std::string(setting.name);
    nlohmann::json result{{"device", device}, {"setting", setting.name}};
    // These bytes are not part of what ReadSetting can extract from DEVICE_DATA, so they have
    // their own library call and must be handled before the general path, where ReadSetting would
    // give null.
    if (IsBassManagement(setting)) {
        unsigned char params[DEP_BASS_MANAGEMENT_BYTES];
        if (DEP_ERR e = depGetBassManagementParams(device, params); e != DEP_ERR_NONE)
            return Fail(err, what, e);
        result["value"] = HexBytes(params, sizeof params);
        out << (options.json ? result.dump() : std::string(setting.name) + ": " + result["value"].get<std::string>())
            << "\n";
        return kExitOk;
    }
    // ReadSetting uses channel - 1 as an array index without checking it, so the range must be
    // settled here. Channel 0 would index -1, and 11 would index past a ten-entry array.
    if (channel && (*channel < 1 || *channel > setting.lastChannel))
        return Fail(err, what + " " + std::to_string(*channel),
                    setting.name == "output-source" ? DEP_ERR_BAD_OUTPUT : DEP_ERR_BAD_CHANNEL, ChannelRange(setting));
    // One read serves the whole request, so the channels printed below come from the same
    // DEVICE_DATA and not from a separate call per channel.
    DEVICE_DATA data;
    if (DEP_ERR e = depGetDeviceData(device, &data); e != DEP_ERR_NONE)
        return Fail(err, what, e, "the board did not answer");
    if (setting.lastChannel == 0) {
        result["value"] = ReadSetting(setting, data, 0);
        out << (options.json ? result.dump() : std::string(setting.name) + ": " + FormatSetting(setting, result["value"]))
            << "\n";
        return kExitOk;
    }
    // A given channel makes a loop of one pass, with first and last equal; without one the loop
    // covers 1 to lastChannel.
    const int first = channel ? static_cast<int>(*channel) : 1;
    const int last = channel ? static_cast<int>(*channel) : setting.lastChannel;
    nlohmann::json values = nlohmann::json::array();
    for (int ch = first; ch <= last; ++ch) {
        const nlohmann::json value = ReadSetting(setting, data, ch);
        values.push_back({{"channel", ch}, {"value", value}});
        if (!options.json)
            out << setting.name << " " << ch << ": " << FormatSetting(setting, value) << "\n";
    }
    // The JSON shape depends on the request: one channel gives "channel" and "value" at the top
    // level, while all channels give a "channels" array of such pairs. In text mode the loop has
    // already printed everything.
    if (options.json) {
        if (channel) {
            result["channel"] = *channel;
            result["value"] = values[0]["value"];
        } else {
            result["channels"] = values;
        }
        out << result.dump() << "\n";
    }
    return kExitOk;
}

// Expects the words to be setting, channel, value for a setting with channels, and setting, value
// for a board-wide one. The value is taken from the end, so both forms work.
int Set(const Options& options, const Setting& setting, std::ostream& out, std::ostream& err)
{
    // Kept as long until its range is known. Cut to 16 bits, 65537 would become 1 and the write
    // would land on channel 1. strtol stops at LONG_MAX or LONG_MIN on overflow, and both lie
    // outside the 16-bit range tested below.
    std::optional<long> channel;
    if (setting.lastChannel != 0)
        channel = std::strtol(options.words[1].c_str(), nullptr, 10);
    const std::string& value = options.words.back();
    std::string what = "set " + std::string(setting.name) + (channel ? " " + options.words[1] : "") + " " + value;
    // The library counts only the low 16 bits of a channel; a wider number is no channel at all.
    if (channel && (*channel < INT16_MIN || *channel > INT16_MAX))
        return Fail(err, what, setting.name == "output-source" ? DEP_ERR_BAD_OUTPUT : DEP_ERR_BAD_CHANNEL,
                    ChannelRange(setting));
    // Channels that fit 16 bits but do not exist, such as 11, are passed on, and the library's
    // error code decides. Board-wide settings pass 0, which WriteSetting does not forward for
    // them.
    const SetResult result = WriteSetting(setting, options.device, channel ? static_cast<int32_t>(*channel) : 0, value);
    // A filled badValue means the text was refused before a library call was made, so its own
    // message is the detail. It has to be tested first, because such a result also carries an
    // error code that the next block would explain differently.
    if (!result.badValue.empty())
        return Fail(err, what, result.result, result.badValue);
    if (result.result != DEP_ERR_NONE) {
        // Turns the library's code into the range the user should have kept to. A code without an
        // entry here is reported by its name alone.
        std::string detail;
        if (result.result == DEP_ERR_BAD_CHANNEL || result.result == DEP_ERR_BAD_OUTPUT)
            detail = ChannelRange(setting);
        else if (result.result == DEP_ERR_BAD_SOURCE)
            detail = "sources 0..7";
        else if (result.result == DEP_ERR_BAD_VALUE)
            detail = setting.name == "sync-source" ? "sync sources 0..3" : "buffer sizes from -1 up";
        else if (result.result == DEP_ERR_IO_FAILED)
            detail = "the driver refused the request";
        return Fail(err, what, result.result, detail);
    }
    // What the board holds now.
    return Get(options, setting, channel, out, err);
}

int Dump(const Options& options, std::ostream& out, std::ostream& err)
{
    DEVICE_DATA data;
    if (DEP_ERR e = depGetDeviceData(options.device, &data); e != DEP_ERR_NONE)
        return Fail(err, "dump", e, "the board did not answer");
    // JSON carries the whole structure field by field; the text form below instead walks the
    // settings table and prints the formatted values, one setting per line.
    if (options.json) {
        out << nlohmann::json{{"device", options.device}, {"deviceData", DeviceDataJson(data)}}.dump(2) << "\n";
        return kExitOk;
    }
    for (const Setting& setting : AllSettings()) {
        // ReadSetting has no value for this one in DEVICE_DATA, so the text dump leaves it out;
        // get fetches it with a separate call.
        if (IsBassManagement(setting))
            continue;
        if (setting.lastChannel == 0) {
            out << setting.name << ": " << FormatSetting(setting, ReadSetting(setting, data, 0)) << "\n";
            continue;
        }
        out << setting.name << ":";
        // The first channel follows the colon after a space, later ones after a comma, as in
        // "mixer-output-level: -6.00 dB, off".
        for (int ch = 1; ch <= setting.lastChannel; ++ch)
            out << (ch == 1 ? " " : ", ") << FormatSetting(setting, ReadSetting(setting, data, ch));
        out << "\n";
    }
    return kExitOk;
}

int Meters(const Options& options, std::ostream& out, std::ostream& err)
{
    // Filled with -144 dB before the call, so an entry the library does not write shows as silence
    // instead of an uninitialised number.
    float levels[DEP_METER_COUNT];
    for (float& level : levels)
        level = -144.0f;
    if (DEP_ERR e = depGetMeterLevels(options.device, levels); e != DEP_ERR_NONE)
        return Fail(err, "meters", e);
    if (options.json) {
        out << nlohmann::json{{"device", options.device}, {"meters", MetersJson(levels)}}.dump() << "\n";
        return kExitOk;
    }
    for (int i = 0; i < DEP_METER_COUNT; ++i) {
        char line[48];
        // Array index 0 is shown as meter 1, the same counting from 1 that channels use.
        std::snprintf(line, sizeof line, "%2d %8.1f dB\n", i + 1, levels[i]);
        out << line;
    }
    return kExitOk;
}

}  // namespace

// Taking the array by reference fixes its length at compile time, so the loop covers exactly
// DEP_METER_COUNT levels. The position in the JSON array, from 0, is the meter index.
nlohmann::json MetersJson(const float (&levels)[DEP_METER_COUNT])
{
    nlohmann::json meters = nlohmann::json::array();
    for (float level : levels)
        meters.push_back(level);
    return meters;
}

// Gives the fields as the structure holds them, without FormatSetting: a level that is off stays a
// number, and 64-bit masks stay split into Lo and Hi halves, where ReadSetting would join them.
nlohmann::json DeviceDataJson(const DEVICE_DATA& d)
{
    // The count must match the array's length in DEVICE_DATA, since a bare pointer no longer
    // carries it: 2 for mixerOutputLevel, 10 for the others.
    auto floats = [](const float* values, int count) {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(values[i]);
        return list;
    };
    nlohmann::json sources = nlohmann::json::array();
    for (uint16_t source : d.outputSource)
        sources.push_back(source);
    const SPDIF_SETTINGS s = d.spdifSettings;
    return {{"adcLevel", floats(d.adcLevel, 10)},
            {"dacLevel", floats(d.dacLevel, 10)},
            {"inputMixerLevel", floats(d.inputMixerLevel, 10)},
            {"inputMixerPan", floats(d.inputMixerPan, 10)},
            {"swReturnMixerLevel", floats(d.swReturnMixerLevel, 10)},
            {"swReturnMixerPan", floats(d.swReturnMixerPan, 10)},
            {"mixerOutputLevel", floats(d.mixerOutputLevel, 2)},
            {"outputSource", sources},
            {"syncSource", d.syncSource},
            {"sampleRate", d.sampleRate},
            {"bufferSize", d.bufferSize},
            {"soloLo", d.soloLo}, {"soloHi", d.soloHi},
            {"muteLo", d.muteLo}, {"muteHi", d.muteHi},
            {"linkLo", d.linkLo}, {"linkHi", d.linkHi},
            {"combinedMaskLo", d.combinedMaskLo}, {"combinedMaskHi", d.combinedMaskHi},
            {"clockStatus", d.clockStatus},
            {"outDim", d.outDim},
            {"outMute", d.outMute},
            {"asioDmDisable", d.asioDmDisable},
            {"spdifSettings", {{"mode", s.mode}, {"dataType", s.dataType}, {"emphasis", s.emphasis},
                               {"scms1", s.scms1}, {"scms2", s.scms2}}},
            {"inputInversion", d.inputInversion},
            {"spdifSource", d.spdifSource},
            {"channel910Source", d.channel910Source}};
}

// Handles every command but watch, which main sends to Watch. The four commands that take no
// setting return before words is touched.
int RunCommand(const Options& options, std::ostream& out, std::ostream& err)
{
    const std::string& c = options.command;
    if (c == "list")
        return List(options, out, err);
    if (c == "settings")
        return Settings(options, out);
    if (c == "dump")
        return Dump(options, out, err);
    if (c == "meters")
        return Meters(options, out, err);
    // The result is dereferenced at once, so for get and set words[0] must exist and match a table
    // name exactly; FindSetting returns null for an unknown one.
    const Setting& setting = *FindSetting(options.words[0]);
    if (c == "set")
        return Set(options, setting, out, err);
    // Left empty when only the setting was named, which makes Get print all channels. Text that is
    // not a number becomes 0 through strtol, and Get refuses that as out of range.
    std::optional<long> channel;
    if (options.words.size() == 2)
        channel = std::strtol(options.words[1].c_str(), nullptr, 10);
    return Get(options, setting, channel, out, err);
}

}  // namespace kestrelctl
