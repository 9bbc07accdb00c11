#pragma once
// Builds a simulated PC for one test with its own registry store, so tests never see each
// other's stored settings.

#include <gtest/gtest.h>

#include "kt_test/registry_path.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/adapter.h"
#include "machine/machine.h"

namespace driver_core_test {

inline std::string FreshRegistryPath()
{
    return kt_test::RegistryPathForThisTest("driver_core");
}

inline machine::MachineConfig ConfigFor(std::vector<machine::BoardSlot> boards,
                                        machine::OsLevel os = machine::OsLevel::WindowsXp)
{
    machine::MachineConfig config;
    config.boards = std::move(boards);
    config.os = os;
    config.registryPath = FreshRegistryPath();
    return config;
}

inline machine::BoardSlot Board(sim::boards::BoardModel model)
{
    machine::BoardSlot slot;
    slot.model = model;
    return slot;
}

// A machine booted with the given boards.
inline std::unique_ptr<machine::Machine> Boot(std::vector<machine::BoardSlot> boards)
{
    auto pc = std::make_unique<machine::Machine>(ConfigFor(std::move(boards)));
    EXPECT_TRUE(NT_SUCCESS(pc->boot()));
    return pc;
}

inline std::unique_ptr<machine::Machine> Boot(sim::boards::BoardModel model)
{
    return Boot(std::vector<machine::BoardSlot>{Board(model)});
}

}  // namespace driver_core_test
