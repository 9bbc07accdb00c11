// kestrel-ctl: scripting a Kestrel board from the command line through the panel library.
#include <exception>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "ctl.h"
#include "machine/hosted_machine.h"
#include "settings.h"

using namespace kestrelctl;

// Turns the command line into an exit code: 2 for bad usage, 1 for a failed machine, library or
// board, 0 for success. Help and the settings list are answered without a machine. Otherwise the
// hosted machine must be up before depOpenDevices looks for boards, and the device number is
// checked before the command runs.
int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = ParseCommandLine(args);
    if (auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << "kestrel-ctl: " << error->message << "\n";
        return kExitUsage;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::cout << UsageText();
        return kExitOk;
    }
    if (options.command == "settings")
        return RunCommand(options, std::cout, std::cerr);

    // Declared outside the try block so the machine outlives the command and depCloseDevices; it
    // is destroyed only when main returns.
    std::unique_ptr<machine::HostedMachine> host;
    try {
        host = std::make_unique<machine::HostedMachine>(options.machineArgs);
    } catch (const machine::MachineArgsError& error) {
        std::cerr << "kestrel-ctl: " << error.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "kestrel-ctl: the machine did not start: " << error.what() << "\n";
        return kExitFailure;
    }

    int status = kExitOk;
    const DEP_ERR opened = depOpenDevices();
    if (opened != DEP_ERR_NONE) {
        std::cerr << "kestrel-ctl: no board found: " << DepErrName(opened) << "\n";
        status = kExitFailure;
    } else if (options.command != "list" && options.device >= depGetNumDevices()) {
        // Device numbers start at 0, so with one board only 0 passes. The list command ignores the
        // number and skips this test.
        std::cerr << "kestrel-ctl: device " << options.device << ": " << DepErrName(DEP_ERR_BAD_DEVICE) << " ("
                  << depGetNumDevices() << (depGetNumDevices() == 1 ? " board" : " boards") << " found)\n";
        status = kExitFailure;
    } else {
        status = options.command == "watch" ? Watch(options, std::cout, std::cerr)
                                            : RunCommand(options, std::cout, std::cerr);
    }
    depCloseDevices();
    return status;
}
