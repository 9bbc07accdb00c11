// Parsing of the kestrel-ctl command line. Options may stand before or after the command; a
// word that starts with "-" and is no option (a level such as -6dB) is an argument.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "ctl.h"
#include "settings.h"

namespace kestrelctl {
namespace {

constexpr const char* kCommands[] = {"list", "settings", "get", "set", "dump", "meters", "watch"};
constexpr double kMaxWatchSeconds = 86400;

bool IsCommand(const std::string& word)
{
    for (const char* command : kCommands)
        if (word == command)
            return true;
    return false;
}

}  // namespace

std::string UsageText()
{
    std::string text =
        "usage: kestrel-ctl [options] COMMAND [ARGS]\n"
        "\n"
        "Reads and changes the settings of Kestrel boards through the panel library, on a\n"
        "simulated PC booted as kestrel-machine boots it (its stored settings persist in the\n"
        "registry store between runs). Options may come before or after the command.\n"
        "\n"
        "commands:\n"
        "  list                          the boards found: model, channels, driver version\n"
        "  settings                      the names of the settings and what they hold\n"
        "  get SETTING [CHANNEL]         one setting (every channel when none is given)\n"
        "  set SETTING [CHANNEL] VALUE   change one setting; levels in dB (-6, -6dB, off)\n"
        "  dump                          the board's whole settings record (DEVICE_DATA)\n"
        "  meters                        the 32 peak meters in dB\n"
        "  watch                         change notifications and meters, live; lines\n"
        "                                \"set SETTING [CHANNEL] VALUE\" on standard input\n"
        "                                are applied while watching\n"
        "\n"
        "options:\n"
        "  --device N       the board (0-based, default 0)\n"
        "  --json           JSON output for every read (watch: one object per line)\n"
        "  --boards LIST    board models in slot order, as kestrel-machine takes them\n"
        "  --registry PATH  registry store, as kestrel-machine takes it\n"
        "  --for SECONDS    watch: stop after this long (default: until interrupted)\n"
        "  --interval MS    watch: meter refresh, 10 to 10000 ms (default 100)\n"
        "  --help           this text\n"
        "\n"
        "Exit status: 0 success, 1 the board or the library refused (the message names the\n"
        "DEP_ERR code), 2 a bad command line.\n";
    return text;
}

std::variant<Options, UsageError> ParseCommandLine(const std::vector<std::string>& args)
{
    Options options;
    bool endOfOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool isOption = !endOfOptions && arg.starts_with("--");
        if (!endOfOptions && arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (!isOption && arg != "-h") {
            if (options.command.empty()) {
                if (!IsCommand(arg))
                    return UsageError{"unknown command '" + arg +
                                      "' (commands: list, settings, get, set, dump, meters, watch)"};
                options.command = arg;
            } else {
                options.words.push_back(arg);
            }
            continue;
        }
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--device") {
            auto v = value();
            char* end = nullptr;
            errno = 0;
            const long device = v ? std::strtol(v->c_str(), &end, 10) : -1;
            if (!v || v->empty() || *end != '\0' || errno != 0 || device < 0 || device >= DEP_MAX_DEVICES)
                return UsageError{"--device needs a board number from 0 to 3" + (v ? ", not '" + *v + "'" : std::string())};
            options.device = static_cast<int32_t>(device);
        } else if (arg == "--boards" || arg == "--registry") {
            auto v = value();
            if (!v || v->empty())
                return UsageError{arg + (arg == "--boards" ? " needs a list of models" : " needs a path")};
            options.machineArgs.push_back(arg);
            options.machineArgs.push_back(*v);
        } else if (arg == "--for") {
            auto v = value();
            char* end = nullptr;
            const double seconds = v ? std::strtod(v->c_str(), &end) : -1;
            if (!v || v->empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxWatchSeconds)
                return UsageError{"--for needs a number of seconds above 0, at most 86400" +
                                  (v ? ", not '" + *v + "'" : std::string())};
            options.forSeconds = seconds;
        } else if (arg == "--interval") {
            auto v = value();
            char* end = nullptr;
            const long ms = v ? std::strtol(v->c_str(), &end, 10) : -1;
            if (!v || v->empty() || *end != '\0' || ms < 10 || ms > 10000)
                return UsageError{"--interval needs milliseconds from 10 to 10000" +
                                  (v ? ", not '" + *v + "'" : std::string())};
            options.intervalMs = static_cast<int>(ms);
        } else {
            return UsageError{"unknown option '" + arg + "' (see --help)"};
        }
    }
    if (options.help)
        return options;
    if (options.command.empty())
        return UsageError{"no command given (see --help)"};
    const std::size_t count = options.words.size();
    const std::string& c = options.command;
    if ((c == "list" || c == "settings" || c == "dump" || c == "meters" || c == "watch") && count != 0)
        return UsageError{c + " takes no arguments, not '" + options.words[0] + "'"};
    if (c == "get" || c == "set") {
        if (count == 0)
            return UsageError{c + " needs a setting name (see kestrel-ctl settings)"};
        const Setting* setting = FindSetting(options.words[0]);
        if (setting == nullptr)
            return UsageError{"unknown setting '" + options.words[0] + "' (see kestrel-ctl settings)"};
        const bool channels = setting->lastChannel != 0;
        const std::size_t wanted = (c == "set" ? 2 : 1) + (channels ? 1 : 0);
        const bool fits = c == "get" ? (count == 1 || (channels && count == 2)) : count == wanted;
        if (!fits)
            return UsageError{c + " " + std::string(setting->name) + " takes " +
                              (c == "get" ? std::string(channels ? "[CHANNEL]" : "no further arguments")
                                          : std::string(channels ? "CHANNEL VALUE" : "VALUE"))};
        if (channels && count >= 2) {
            char* end = nullptr;
            errno = 0;
            const long channel = std::strtol(options.words[1].c_str(), &end, 10);
            if (options.words[1].empty() || *end != '\0' || errno != 0)
                return UsageError{"bad channel '" + options.words[1] + "' (a number)"};
            (void)channel;
        }
    }
    return options;
}

}  // namespace kestrelctl
