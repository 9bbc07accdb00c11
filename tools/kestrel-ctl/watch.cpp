// kestrel-ctl watch: the board's change notifications and its meters, live. On a terminal the
// meters are a level display redrawn in place; otherwise (and with --json) each refresh and each
// change is printed as it comes. Lines "set SETTING [CHANNEL] VALUE" read from standard input
// are applied while watching.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "ctl.h"
#include "settings.h"

namespace kestrelctl {
namespace {

std::atomic<bool> interrupted{false};
void OnInterrupt(int) { interrupted = true; }

// Called on the library's notification thread: only counts, the main loop reports.
DEP_ERR OnSettingsChanged(void* context)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return DEP_ERR_NONE;
}

constexpr float kDisplayFloor = -60.0f;  // dB at the left end of a bar
constexpr int kBarWidth = 24;
constexpr int kRows = DEP_METER_COUNT / 2;
constexpr auto kLastChangeWait = std::chrono::seconds(2);

std::string Bar(float dB)
{
    const float fraction = dB <= kDisplayFloor ? 0.0f : (dB >= 0.0f ? 1.0f : (dB - kDisplayFloor) / -kDisplayFloor);
    const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
    return std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
}

// `erase`: each line clears the rest of the terminal line (drawing over an earlier frame).
std::string Frame(int32_t device, const float (&levels)[DEP_METER_COUNT], int changes, const std::string& status,
                  bool erase)
{
    const char* clear = erase ? "\x1b[K" : "";
    std::ostringstream text;
    text << "device " << device << "   settings changes: " << changes << "   " << status << clear << "\n";
    char line[128];
    for (int row = 0; row < kRows; ++row) {
        const int left = row, right = row + kRows;
        std::snprintf(line, sizeof line, "%2d %s %6.1f   %2d %s %6.1f%s\n", left + 1, Bar(levels[left]).c_str(),
                      std::fmax(levels[left], -144.0f), right + 1, Bar(levels[right]).c_str(),
                      std::fmax(levels[right], -144.0f), clear);
        text << line;
    }
    return text.str();
}

// One line of standard input: a set command. Returns what happened, for the status line.
std::string Apply(const Options& watching, const std::string& line, std::ostream& err)
{
    std::istringstream in(line);
    std::vector<std::string> args;
    for (std::string word; in >> word;)
        args.push_back(word);
    if (args.empty())
        return {};
    auto parsed = ParseCommandLine(args);
    auto* options = std::get_if<Options>(&parsed);
    if (options == nullptr || options->command != "set") {
        const std::string message = options == nullptr ? std::get<UsageError>(parsed).message : "only set commands are taken here";
        err << "kestrel-ctl: watch: '" << line << "': " << message << "\n";
        return "bad input line";
    }
    Options set = *options;
    set.device = watching.device;
    set.json = watching.json;
    std::ostringstream quiet;
    const int status = RunCommand(set, quiet, err);
    return status == kExitOk ? "applied: " + line : "refused: " + line;
}

}  // namespace

int Watch(const Options& options, std::ostream& out, std::ostream& err)
{
    std::atomic<int> changes{0};
    if (DEP_ERR e = depRegisterCallback(OnSettingsChanged, &changes); e != DEP_ERR_NONE) {
        err << "kestrel-ctl: watch: " << DepErrName(e) << "\n";
        return kExitFailure;
    }
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const bool inPlace = !options.json && isatty(STDOUT_FILENO);
    bool stdinOpen = true;
    std::string pending;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(options.forSeconds));
    int reported = 0;
    std::string status = "watching";
    bool drawn = false;
    bool lastRound = false;
    int appliedAt = -1;  // the change count before the last line applied from the input
    // Device data is read first: the driver announces changes to the handle that last read.
    DEVICE_DATA data;
    depGetDeviceData(options.device, &data);

    while (!interrupted && (options.forSeconds == 0 || std::chrono::steady_clock::now() < end)) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = stdinOpen ? poll(&input, 1, options.intervalMs) : (usleep(options.intervalMs * 1000), 0);
        if (ready > 0) {
            char buffer[512];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                stdinOpen = false;
                // Without --for, a watch fed from a file or pipe ends with its input, once the
                // notification of its last change has come (the callback runs on another thread).
                if (options.forSeconds == 0 && !isatty(STDIN_FILENO)) {
                    const auto limit = std::chrono::steady_clock::now() + kLastChangeWait;
                    while (appliedAt >= 0 && changes.load() <= appliedAt && std::chrono::steady_clock::now() < limit)
                        usleep(1000);
                    lastRound = true;
                }
            } else {
                pending.append(buffer, static_cast<std::size_t>(got));
                for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    const std::string line = pending.substr(0, nl);
                    pending.erase(0, nl + 1);
                    appliedAt = changes.load();
                    if (std::string result = Apply(options, line, err); !result.empty())
                        status = result;
                }
            }
        }
        const int seen = changes.load();
        if (seen != reported) {
            reported = seen;
            const DEP_ERR read = depGetDeviceData(options.device, &data);
            if (options.json)
                out << nlohmann::json{{"event", "settingsChanged"}, {"device", options.device}, {"changes", seen},
                                      {"deviceData", read == DEP_ERR_NONE ? DeviceDataJson(data) : nullptr}}
                           .dump()
                    << std::endl;
            else if (!inPlace)
                out << "settings changed on device " << options.device << " (" << seen << ")" << std::endl;
        }
        float levels[DEP_METER_COUNT];
        for (float& level : levels)
            level = -144.0f;
        depGetMeterLevels(options.device, levels);
        if (options.json) {
            out << nlohmann::json{{"event", "meters"}, {"device", options.device}, {"meters", MetersJson(levels)}}.dump()
                << std::endl;
        } else if (inPlace) {
            // Back to the top of the previous frame, then draw over it.
            if (drawn)
                out << "\x1b[" << (kRows + 1) << "A";
            out << Frame(options.device, levels, seen, status, true) << std::flush;
            drawn = true;
        }
        if (lastRound)
            break;
    }
    if (!options.json && !inPlace) {
        float levels[DEP_METER_COUNT];
        for (float& level : levels)
            level = -144.0f;
        depGetMeterLevels(options.device, levels);
        out << Frame(options.device, levels, changes.load(), status, false);
    }
    depUnregisterCallback(OnSettingsChanged);
    return kExitOk;
}

}  // namespace kestrelctl
