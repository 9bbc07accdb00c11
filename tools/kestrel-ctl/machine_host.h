#pragma once
// The simulated PC kestrel-ctl talks to: booted in this process from the same --boards and
// --registry as kestrel-machine takes them, with its connection installed for the Win32
// stand-in, so the panel library reaches its boards. Settings the driver stores in the registry
// outlive the run, so one invocation sees what an earlier one set.

#include <memory>
#include <string>
#include <vector>

#include <stdexcept>

namespace kestrelctl {

// The --boards or --registry value is wrong (a bad command line, not a failed machine).
struct MachineArgsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MachineHost {
public:
    // `machineArgs` are kestrel-machine options (--boards LIST, --registry PATH). Throws
    // MachineArgsError when they are wrong, std::runtime_error when the machine fails.
    explicit MachineHost(const std::vector<std::string>& machineArgs);
    ~MachineHost();
    MachineHost(const MachineHost&) = delete;
    MachineHost& operator=(const MachineHost&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrelctl
