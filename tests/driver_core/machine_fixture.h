#pragma once
// Builds a simulated PC for one test with its own registry store, so tests never see each
// other's stored settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/adapter.h"
#include "machine/machine.h"

namespace driver_core_test {

inline std::string FreshRegistryPath()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / ("driver_core_" + name + ".db");
    std::filesystem::remove(path);
    return path.string();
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
