// The simulated PC the control panel shows: booted in this process (paced to the wall clock, as
// a real PC runs) from the kestrel-machine options, with its connection installed for the Win32
// stand-in, so the panel library reaches its boards.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cpl_program {

// The --boards or --registry value is wrong (a bad command line, not a failed machine).
struct MachineArgsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class MachineHost {
public:
    // Throws MachineArgsError for wrong options, std::runtime_error when the machine fails.
    explicit MachineHost(const std::vector<std::string>& machineArgs);
    ~MachineHost();
    MachineHost(const MachineHost&) = delete;
    MachineHost& operator=(const MachineHost&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cpl_program
