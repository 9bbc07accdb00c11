#include "machine_host.h"

#include <variant>

#include "machine/cli.h"
#include "machine/machine.h"

namespace cpl_program {

struct MachineHost::Impl {
    std::unique_ptr<machine::Machine> machine;
};

MachineHost::MachineHost(const std::vector<std::string>& machineArgs) : impl_(std::make_unique<Impl>())
{
    auto parsed = machine::parseCommandLine(machineArgs);
    if (auto* error = std::get_if<machine::CliError>(&parsed))
        throw MachineArgsError(error->message);
    machine::MachineConfig config = std::get<machine::CliOptions>(parsed).config;
    // Paced: the library's notification thread waits without time-out and the meter thread
    // sleeps 25 ms at a time, both on the machine's clock.
    config.paced = true;
    impl_->machine = std::make_unique<machine::Machine>(std::move(config));
    const NTSTATUS status = impl_->machine->boot();
    if (!NT_SUCCESS(status))
        throw std::runtime_error("the driver did not load (status " + std::to_string(status) + ")");
}

MachineHost::~MachineHost() = default;

}  // namespace cpl_program
