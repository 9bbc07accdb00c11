/*
 * Boots the simulated PC that the panel tests run on, with one slot for each requested board model
 * in list order, and keeps the boot result for the fixture to check.
 */
#include "cpl_rig.h"

#include "kt_test/registry_path.h"
#include "machine/machine.h"

namespace cpl_test {

CplMachine::CplMachine(std::vector<BoardModel> boards) : registryPath_(kt_test::RegistryPathForThisTest("cpl"))
{
    machine::MachineConfig config;
    config.boards.clear();
    for (BoardModel model : boards) {
        machine::BoardSlot slot;
        slot.model = model;
        config.boards.push_back(slot);
    }
    config.registryPath = registryPath_;
    config.paced = true;
    machine_ = std::make_unique<machine::Machine>(std::move(config));
    booted_ = NT_SUCCESS(machine_->boot());
}

// Defined here because unique_ptr needs the complete Machine type to delete it.
CplMachine::~CplMachine() = default;

}  // namespace cpl_test
