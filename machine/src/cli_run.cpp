// Running the kestrel-machine command line: boot, actions, output; or the registry commands.
#include "machine/cli.h"

#include <exception>
#include <filesystem>
#include <ostream>

#include "machine/cli_midi.h"
#include "machine/machine.h"
#include "machine/summary.h"
#include "registry/reg_file.h"
#include "registry/store.h"
#include "registry/store_location.h"

namespace machine {
namespace {

int runRegCommand(const CliOptions& options, std::ostream& out, std::ostream& err) {
    const std::filesystem::path path = options.config.registryPath.empty()
                                           ? registry::resolveStorePath(std::nullopt)
                                           : std::filesystem::path(options.config.registryPath);
    registry::Store store(path);
    registry::RegFileResult result = options.reg == RegCommand::Export
                                         ? registry::exportRegFile(store, options.regFile, options.regKey)
                                         : registry::importRegFile(store, options.regFile);
    if (!result.ok()) {
        err << "kestrel-machine: reg " << (options.reg == RegCommand::Export ? "export" : "import") << " "
            << options.regFile;
        if (result.line != 0) {
            err << ", line " << result.line;
        }
        err << ": " << result.message << "\n";
        return kExitFailure;
    }
    out << (options.reg == RegCommand::Export ? "exported " : "imported ") << options.regFile << "\n";
    return kExitOk;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = parseCommandLine(args);
    if (auto* error = std::get_if<CliError>(&parsed)) {
        err << "kestrel-machine: " << error->message << "\n\n" << usageText();
        return kExitUsage;
    }
    CliOptions& options = std::get<CliOptions>(parsed);
    if (options.help) {
        out << usageText();
        return kExitOk;
    }
    try {
        if (options.reg) {
            return runRegCommand(options, out, err);
        }
        std::vector<LoadedMidiInput> midiInputs;
        if (auto error = loadMidiInputs(options, midiInputs)) {
            err << "kestrel-machine: " << *error << "\n";
            return kExitFailure;
        }
        Machine machine(options.config);
        NTSTATUS status = machine.boot();
        if (!NT_SUCCESS(status)) {
            err << "kestrel-machine: the driver failed to load (status 0x" << std::hex
                << static_cast<std::uint32_t>(status) << std::dec << ")\n";
            return kExitFailure;
        }
        for (const PnpRequest& request : options.pnp) {
            for (std::size_t b = 0; b < machine.boardCount(); ++b) {
                if (!request.board || *request.board == b) {
                    const NTSTATUS result = machine.pnp(request.action, b);
                    if (!NT_SUCCESS(result)) {
                        err << "kestrel-machine: " << pnpActionName(request.action) << " on board " << b
                            << (result == STATUS_NO_SUCH_DEVICE ? ": the board has no device" : ": refused")
                            << " (status 0x" << std::hex << static_cast<std::uint32_t>(result) << std::dec
                            << ")\n";
                    }
                }
            }
        }
        playMidiInputs(machine, midiInputs);
        if (options.runForSeconds > 0) {
            machine.runFor(static_cast<sim::Nanos>(options.runForSeconds * sim::kNanosPerSecond));
        }
        if (auto error = writeMidiOutputs(machine, options)) {
            err << "kestrel-machine: " << *error << "\n";
            return kExitFailure;
        }
        if (options.dump) {
            out << machine.dump().dump(2) << "\n";
        }
        if (options.summary || !options.dump) {
            out << summaryText(machine);
        }
        return kExitOk;
    } catch (const std::exception& e) {
        err << "kestrel-machine: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace machine
