#include "machine_host.h"

#include <stdexcept>
#include <variant>

#include "machine/cli.h"
#include "machine/machine.h"

namespace kestrelctl {

struct MachineHost::Impl {
    std::unique_ptr<machine::Machine> machine;
};

MachineHost::MachineHost(const std::vector<std::string>& machineArgs) : impl_(std::make_unique<Impl>())
{
    auto parsed = machine::parseCommandLine(machineArgs);
    if (auto* error = std::get_if<machine::CliError>(&parsed))
        throw MachineArgsError(error->message);
    machine::MachineConfig config = std::get<machine::CliOptions>(parsed).config;
    // Paced: the panel library's notification thread waits without time-out, and the meters
    // and clock checks of the driver run as they do on a real PC.
    config.paced = true;
    impl_->machine = std::make_unique<machine::Machine>(std::move(config));  // throws when it cannot be built
    const NTSTATUS status = impl_->machine->boot();
    if (!NT_SUCCESS(status))
        throw std::runtime_error("the driver did not load (status " + std::to_string(status) + ")");
}

MachineHost::~MachineHost() = default;

}  // namespace kestrelctl
