#pragma once
// kestrel-ctl: the command line, and running one command over the panel library's dep functions.

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestrelpnl.h"

namespace kestrelctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a board, the library or the machine failed
inline constexpr int kExitUsage = 2;    // a bad command line

struct Options {
    std::string command;             // list, settings, get, set, dump, meters, watch
    std::vector<std::string> words;  // the command's arguments
    std::vector<std::string> machineArgs;
    int32_t device = 0;
    bool json = false;
    bool help = false;
    double forSeconds = 0;  // watch: 0 = until interrupted or stdin ends
    int intervalMs = 100;
};

struct UsageError {
    std::string message;
};

std::variant<Options, UsageError> ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

// Runs one command on an opened library. Output and errors go to the streams given.
int RunCommand(const Options& options, std::ostream& out, std::ostream& err);
int Watch(const Options& options, std::ostream& out, std::ostream& err);

nlohmann::json DeviceDataJson(const DEVICE_DATA& data);
nlohmann::json MetersJson(const float (&levels)[DEP_METER_COUNT]);

}  // namespace kestrelctl
