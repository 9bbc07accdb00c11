#pragma once
// The machine side of the control panel tests behind plain types (the kernel's headers and
// <windows.h> do not meet in one file): a PC booted with the chosen boards, paced (the panel
// library's notification thread waits without time-out, which a stepped clock would turn into
// a jump of virtual time), with its connection installed for the Win32 stand-in. The registry
// store is the running test's own.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sim/boards/board_model.h"

namespace machine {
class Machine;
}

namespace cpl_test {

using sim::boards::BoardModel;

class CplMachine {
public:
    explicit CplMachine(std::vector<BoardModel> boards);
    ~CplMachine();
    CplMachine(const CplMachine&) = delete;
    CplMachine& operator=(const CplMachine&) = delete;

    bool booted() const { return booted_; }
    // For probes of the simulated boards (in files that include the machine's headers).
    machine::Machine& machine() { return *machine_; }
    const std::string& registryPath() const { return registryPath_; }

private:
    std::unique_ptr<machine::Machine> machine_;
    std::string registryPath_;
    bool booted_ = false;
};

}  // namespace cpl_test
