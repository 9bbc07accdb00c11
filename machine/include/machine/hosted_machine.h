#pragma once
// A simulated PC that a program shows or scripts in its own process: booted from kestrel-machine
// options (--boards LIST, --registry PATH), paced to the wall clock (the panel library's
// notification thread waits without time-out, and the meters and clock checks of the driver run
// as on a real PC), with its connection installed for the Win32 stand-in, so the panel library
// reaches its boards. Settings the driver stores in the registry outlive the run.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace machine {

class Machine;

// The --boards or --registry value is wrong (a bad command line, not a failed machine).
struct MachineArgsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HostedMachine {
public:
    // Throws MachineArgsError when the options are wrong, std::runtime_error when the machine
    // cannot be built or its driver does not load.
    explicit HostedMachine(const std::vector<std::string>& machineArgs);
    ~HostedMachine();
    HostedMachine(const HostedMachine&) = delete;
    HostedMachine& operator=(const HostedMachine&) = delete;

    Machine& machine() { return *machine_; }

private:
    std::unique_ptr<Machine> machine_;
};

}  // namespace machine
