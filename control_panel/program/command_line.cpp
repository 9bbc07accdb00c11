/*
 * Turns the argument words into an Options record, or into a UsageError at the first word that
 * does not fit. One pass over the words takes the program's own options, sets the machine's aside
 * unread and collects the rest for the application. Nothing is carried out here: the caller acts
 * on help, the page or the screenshot after the whole line has parsed.
 */
#include "command_line.h"

#include <cstdlib>

namespace cpl_program {
namespace {

// main turns the seconds into an int of milliseconds for a timer; the upper limit gives
// 86,400,000, which still fits 32 bits.
constexpr double kMinRunFor = 0.1, kMaxRunFor = 86400;

// Takes a name or its index, so "input" and "1" both give 1. The match is exact: "Input" and "01"
// give no page.
std::optional<int> PageOf(const std::string& word)
{
    for (int i = 0; i < kPageCount; ++i)
        if (word == kPageNames[i] || word == std::to_string(i))
            return i;
    return std::nullopt;
}

}  // namespace

std::string UsageText()
{
    // The page names and the time limits are written out here and in the error texts below, so a
    // change to kPageNames, kMinRunFor or kMaxRunFor has to be made in those places too.
    return "usage: kestrelcpl [options] [FILE.kst | /c]\n"
           "\n"
           "The Kestrel control panel on a simulated PC booted in this process (as kestrel-machine\n"
           "boots it; its settings persist in the registry store between runs). With\n"
           "KESTREL_MACHINE_SOCKET set and no machine options it attaches to the machine served\n"
           "there instead. FILE opens a mixer settings file; \"/c\" opens nothing.\n"
           "\n"
           "options:\n"
           "  --boards LIST      board models in slot order, as kestrel-machine takes them\n"
           "  --registry PATH    registry store, as kestrel-machine takes it\n"
           "  --page N           the page to show: 0-4 or mixer, input, output, hardware, about\n"
           "  --screenshot FILE  render the window offscreen, save it as PNG and exit\n"
           "  --run-for SECONDS  close the window after this long (0.1 to 86400)\n"
           "  --help             this text\n"
           "\n"
           "Exit status: 0 success, 1 the machine or the screenshot failed, 2 a bad command line.\n";
}

std::variant<Options, UsageError> ParseCommandLine(const std::vector<std::string>& args)
{
    Options options;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next word as the option's value and moves i past it, so the loop does not see
        // it again. The word is taken whatever it looks like: in "--page --help" the page value is
        // "--help", which PageOf then rejects. Returns false when the option is the last word.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a wrong word later in the line still ends in a
            // UsageError instead of the help text.
            options.help = true;
        } else if (arg == "--boards" || arg == "--registry") {
            if (!value(v))
                return UsageError{arg + " needs a value"};
            // Option and value stay separate words in their original order, as the machine's own
            // parser gets them. Repeats are all kept, while a repeated --page or --run-for
            // overwrites the earlier one.
            options.machineArgs.push_back(arg);
            options.machineArgs.push_back(v);
        } else if (arg == "--screenshot") {
            if (!value(v) || v.empty())
                return UsageError{"--screenshot needs a file name"};
            options.screenshot = v;
        } else if (arg == "--page") {
            if (!value(v))
                return UsageError{"--page needs a value"};
            const std::optional<int> page = PageOf(v);
            if (!page)
                return UsageError{"--page \"" + v + "\" is no page (0-4, mixer, input, output, hardware, about)"};
            options.page = *page;
            options.pageGiven = true;
        } else if (arg == "--run-for") {
            if (!value(v))
                return UsageError{"--run-for needs a value"};
            char* end = nullptr;
            const double seconds = std::strtod(v.c_str(), &end);
            // The whole word must be a number: "5s" stops at the "s" and is refused. The range
            // test is written as a negation so that NaN, for which both comparisons are false, is
            // refused too.
            if (v.empty() || !end || *end || !(seconds >= kMinRunFor && seconds <= kMaxRunFor))
                return UsageError{"--run-for \"" + v + "\" is not a time from 0.1 to 86400 seconds"};
            options.runForSeconds = seconds;
        } else if (arg.size() > 1 && arg[0] == '-' && arg.rfind("--", 0) == 0) {
            // Only words that begin with two dashes end up here; "-x", a lone "-" and "/c" go on
            // to the application.
            return UsageError{"unknown option \"" + arg + "\""};
        } else {
            rest.push_back(arg);
        }
    }
    // The application sees one command line, as Windows hands it over: the words joined by blanks.
    for (const std::string& word : rest)
        options.commandLine += (options.commandLine.empty() ? "" : " ") + word;
    // Checked after the loop, so the order of the two options does not matter.
    if (!options.screenshot.empty() && options.runForSeconds)
        return UsageError{"--screenshot and --run-for do not go together"};
    return options;
}

}  // namespace cpl_program
