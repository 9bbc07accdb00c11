#include <gtest/gtest.h>

#include "machine/machine.h"
#include "sim/boards/board.h"
#include "sim/envy24_family.h"
#include "temp_registry.h"

namespace machinetest {
namespace {

using machine::BoardSlot;
using machine::Machine;
using machine::MachineConfig;
using sim::boards::BoardModel;

MachineConfig configWith(std::vector<BoardSlot> boards, const TempRegistry& registry) {
    MachineConfig config;
    config.boards = std::move(boards);
    config.registryPath = registry.path();
    return config;
}

BoardSlot slotOf(BoardModel model) {
    BoardSlot slot;
    slot.model = model;
    return slot;
}

struct ExpectedBoard {
    BoardModel model;
    const char* name;
    std::uint32_t modelCode;
};

// Every variant with the ModelCode the driver must report for it.
constexpr ExpectedBoard kAllVariants[] = {
    {BoardModel::Tarn, "tarn", 0x1214205B},     {BoardModel::TarnR2, "tarn-r2", 0x12142D5B},
    {BoardModel::Ford, "ford", 0x1214215B},     {BoardModel::Brook, "brook", 0x1214225B},
    {BoardModel::BrookR2, "brook-r2", 0x12142E5B}, {BoardModel::Rill, "rill", 0x1214235B},
    {BoardModel::Mere, "mere", 0x1214245B},     {BoardModel::Tdif, "tdif", 0x1214255B},
    {BoardModel::Qlink, "qlink", 0x1214275B},   {BoardModel::Weir, "weir", 0x1214285B},
    {BoardModel::Fell, "fell", 0x12142B5B},     {BoardModel::Loch, "loch", 0x1214417E},
    {BoardModel::Merlin, "merlin", 0x9F1B1022}, {BoardModel::Saker, "saker", 0x9F1B2022},
    {BoardModel::Kestrel, "kestrel", 0x12142C5B},
};

TEST(MachineBoot, EveryVariantIsStartedAndReportsItsModelCode) {
    TempRegistry registry;
    std::vector<BoardSlot> slots;
    for (const auto& expected : kAllVariants) {
        slots.push_back(slotOf(expected.model));
    }
    Machine machine(configWith(slots, registry));
    ASSERT_EQ(machine.boot(), STATUS_SUCCESS);
    const nlohmann::json dump = machine.dump();
    ASSERT_EQ(dump["boards"].size(), std::size(kAllVariants));
    for (std::size_t i = 0; i < std::size(kAllVariants); ++i) {
        const auto& board = dump["boards"][i];
        SCOPED_TRACE(kAllVariants[i].name);
        EXPECT_EQ(board["slot"], i);
        EXPECT_EQ(board["model"], kAllVariants[i].name);
        EXPECT_EQ(board["modelCode"], kAllVariants[i].modelCode);
        EXPECT_EQ(board["state"], 1);
        EXPECT_EQ(board["powerState"], 0);
    }
}

TEST(MachineBoot, HardwareIdsTakeTheWindowsPciForm) {
    TempRegistry registry;
    Machine machine(configWith({slotOf(BoardModel::Kestrel), slotOf(BoardModel::Loch)}, registry));
    machine.powerOn();
    const auto& loch = machine.board(1).hardwareIds;
    ASSERT_EQ(loch.size(), 4u);
    EXPECT_EQ(loch[0], u"PCI\\VEN_1412&DEV_1724&SUBSYS_7E411412&REV_01");
    EXPECT_EQ(loch[1], u"PCI\\VEN_1412&DEV_1724&SUBSYS_7E411412");
    EXPECT_EQ(loch[2], u"PCI\\VEN_1412&DEV_1724&CC_040100");
    EXPECT_EQ(loch[3], u"PCI\\VEN_1412&DEV_1724&CC_0401");
    EXPECT_EQ(machine.board(0).hardwareIds[1], u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412");
    EXPECT_EQ(machine.dump()["boards"][1]["hardwareId"], "PCI\\VEN_1412&DEV_1724&SUBSYS_7E411412&REV_01");
}

TEST(MachineBoot, InstancePathsStayTheSameForTheSameSlot) {
    TempRegistry registry;
    BoardSlot third = slotOf(BoardModel::Kestrel);
    third.slot = 3;
    Machine first(configWith({third}, registry));
    first.powerOn();
    Machine second(configWith({slotOf(BoardModel::Fell), third}, registry));
    second.powerOn();
    EXPECT_EQ(first.board(0).instancePath, second.board(1).instancePath);
    EXPECT_NE(second.board(0).instancePath, second.board(1).instancePath);
}

TEST(MachineBoot, ASlotGivenTwiceIsRefusedClearly) {
    TempRegistry registry;
    BoardSlot a = slotOf(BoardModel::Kestrel), b = slotOf(BoardModel::Ford);
    a.slot = b.slot = 2;
    Machine machine(configWith({a, b}, registry));
    try {
        machine.powerOn();
        FAIL() << "two boards in one slot must not boot";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slot 2 is given to two boards");
    }
}

TEST(MachineBoot, ALochLeftInD3IsInD0AfterBootWithItsSubsystemRestored) {
    TempRegistry registry;
    BoardSlot loch = slotOf(BoardModel::Loch);
    loch.leftInD3 = true;
    Machine machine(configWith({loch}, registry));
    machine.powerOn();
    ASSERT_EQ(machine.controller(0).config().read(0x84, 4) & 3, 3u) << "the firmware left it in D3";
    ASSERT_EQ(machine.loadDriver(), STATUS_SUCCESS);
    machine.startBoards();
    EXPECT_EQ(machine.controller(0).config().read(0x84, 4) & 3, 0u);
    EXPECT_EQ(machine.controller(0).config().read(0x2C, 4), 0x7E411412u);
    const auto board = machine.dump()["boards"][0];
    EXPECT_EQ(board["modelCode"], 0x1214417Eu);
    EXPECT_EQ(board["state"], 1);
    EXPECT_EQ(board["powerState"], 0);
}

// The repair pass runs in DriverEntry, before any device is added: every configuration write
// between power-on and the end of DriverEntry is the pass's.
std::vector<std::vector<sim::ConfigSpace::Write>> configWritesDuringDriverEntry(Machine& machine) {
    machine.powerOn();
    for (std::size_t i = 0; i < machine.boardCount(); ++i) {
        machine.controller(i).config().clearWriteLog();
    }
    EXPECT_EQ(machine.loadDriver(), STATUS_SUCCESS);
    std::vector<std::vector<sim::ConfigSpace::Write>> writes;
    for (std::size_t i = 0; i < machine.boardCount(); ++i) {
        writes.push_back(machine.controller(i).config().writeLog());
    }
    return writes;
}

TEST(MachineBoot, APcWithoutAnEnvy24HtSeesNoConfigurationWriteFromTheRepairPass) {
    TempRegistry registry;
    Machine machine(configWith({slotOf(BoardModel::Kestrel), slotOf(BoardModel::Tarn)}, registry));
    for (const auto& writes : configWritesDuringDriverEntry(machine)) {
        EXPECT_TRUE(writes.empty());
    }
}

TEST(MachineBoot, TheRepairPassRestoresTheSubsystemOfAnEnvy24HtInD3) {
    TempRegistry registry;
    BoardSlot loch = slotOf(BoardModel::Loch);
    loch.leftInD3 = true;
    Machine machine(configWith({slotOf(BoardModel::Kestrel), loch}, registry));
    const auto writes = configWritesDuringDriverEntry(machine);
    EXPECT_TRUE(writes[0].empty()) << "the Envy24 board is left alone";
    ASSERT_EQ(writes[1].size(), 3u);
    EXPECT_EQ(writes[1][0].offset, 0x84);
    EXPECT_EQ(writes[1][0].value & 3, 0u);
    EXPECT_EQ(writes[1][1].offset, 0x40);
    EXPECT_EQ(writes[1][1].value, 0x00800000u);
    EXPECT_EQ(writes[1][2].offset, 0x2C);
    EXPECT_EQ(writes[1][2].value, 0x7E411412u);
}

TEST(MachineBoot, BoardsGetDistinctPortsAndPciInterruptLines) {
    TempRegistry registry;
    Machine machine(configWith({slotOf(BoardModel::Kestrel), slotOf(BoardModel::Loch)}, registry));
    machine.powerOn();
    const auto& a = machine.board(0);
    const auto& b = machine.board(1);
    EXPECT_EQ(a.barSizes, (std::array<std::uint32_t, 4>{0x20, 0x10, 0x10, 0x40}));
    EXPECT_EQ(b.barSizes, (std::array<std::uint32_t, 4>{0x20, 0x10, 0x10, 0x80}));
    for (unsigned bar = 0; bar < 4; ++bar) {
        EXPECT_EQ(a.barBases[bar] % a.barSizes[bar], 0u) << "naturally aligned";
        EXPECT_NE(a.barBases[bar], b.barBases[bar]);
    }
    EXPECT_EQ(a.irq, 16u);
    EXPECT_EQ(b.irq, 17u);
    EXPECT_EQ(machine.controller(0).config().read(0x3C, 1), 16u);
}

}  // namespace
}  // namespace machinetest
