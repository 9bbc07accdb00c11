#include "machine/hosted_machine.h"

#include <variant>

#include "machine/cli.h"
#include "machine/machine.h"

namespace machine {

HostedMachine::HostedMachine(const std::vector<std::string>& machineArgs)
{
    auto parsed = parseCommandLine(machineArgs);
    if (auto* error = std::get_if<CliError>(&parsed))
        throw MachineArgsError(error->message);
    MachineConfig config = std::get<CliOptions>(parsed).config;
    config.paced = true;
    machine_ = std::make_unique<Machine>(std::move(config));  // throws when it cannot be built
    const NTSTATUS status = machine_->boot();
    if (!NT_SUCCESS(status))
        throw std::runtime_error("the driver did not load (status " + std::to_string(status) + ")");
}

HostedMachine::~HostedMachine() = default;

}  // namespace machine
