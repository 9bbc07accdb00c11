#pragma once
// Simulated PCs for the chip tests: one board per machine, a registry store of its own per test
// (or shared on purpose, to restart a machine on the same store), and the probes of the board's
// chips.

#include <gtest/gtest.h>

#include "kt_test/registry_path.h"

#include <filesystem>
#include <memory>
#include <string>

#include "board/envy24_hardware.h"
#include "core/adapter.h"
#include "machine/machine.h"
#include "sim/boards/board.h"
#include "sim/boards/board_model.h"

namespace driver_chips_test {

using sim::boards::BoardModel;

inline std::string RegistryPathForThisTest()
{
    return kt_test::RegistryPathForThisTest("driver_chips", /*keep=*/true);
}

inline machine::MachineConfig ConfigFor(BoardModel model, const std::string& registryPath, bool eepromFitted = true)
{
    machine::MachineConfig config;
    machine::BoardSlot slot;
    slot.model = model;
    slot.eepromFitted = eepromFitted;
    config.boards = {slot};
    config.os = machine::OsLevel::WindowsXp;
    config.registryPath = registryPath;
    return config;
}

// A machine with one board; the registry store starts empty unless `keepStore` is set.
class OneBoard {
public:
    explicit OneBoard(BoardModel model, bool eepromFitted = true, bool keepStore = false,
                      std::string registryPath = RegistryPathForThisTest())
    {
        if (!keepStore)
            std::filesystem::remove(registryPath);
        pc = std::make_unique<machine::Machine>(ConfigFor(model, registryPath, eepromFitted));
    }

    // The whole boot; the driver must load and the board must start.
    void Boot()
    {
        ASSERT_TRUE(NT_SUCCESS(pc->boot()));
        ASSERT_TRUE(NT_SUCCESS(pc->board(0).startStatus));
        ASSERT_NE(Hardware(), nullptr);
    }

    CAdapter* Adapter() const { return pc->adapter(0); }
    CEnvy24Hardware* Hardware() const { return Adapter() == nullptr ? nullptr : Adapter()->Hardware(); }
    sim::boards::Board& Chips() { return pc->simBoard(0); }
    sim::Envy24Family& Controller() { return pc->controller(0); }

    // Register `reg` of converter `index` (in the board's converter order).
    unsigned ConverterRegister(std::size_t index, unsigned reg)
    {
        const auto converters = Chips().converters();
        EXPECT_LT(index, converters.size());
        return index < converters.size() ? converters[index].registers.at(reg) : 0xFFFFu;
    }

    std::unique_ptr<machine::Machine> pc;
};

}  // namespace driver_chips_test
