// The kestrelcpl command line: the program's own options, the machine's (--boards, --registry,
// passed to the simulated PC as kestrel-machine takes them) and the rest, which the application
// gets as its command line (a settings file to open, or "/c").
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cpl_program {

struct Options {
    bool help = false;
    std::string screenshot;             // --screenshot FILE: grab the window, save it as PNG, end
    int page = 0;                       // --page N: the tab the window opens with (0 to 4)
    bool pageGiven = false;
    std::optional<double> runForSeconds;  // --run-for S: close the window after S seconds
    std::vector<std::string> machineArgs;  // --boards LIST, --registry PATH
    std::string commandLine;            // the application's command line
};

struct UsageError {
    std::string message;
};

inline constexpr int kPageCount = 5;
inline constexpr const char* kPageNames[kPageCount] = {"mixer", "input", "output", "hardware", "about"};

std::variant<Options, UsageError> ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace cpl_program
