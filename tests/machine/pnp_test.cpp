/*
 * Boots a simulated machine on a registry store of its own and checks what Plug and Play does to
 * its board, reading the outcome from dump() or from the machine's accessors. The first tests send
 * actions to a board that started well and compare the state it ends in, or the status when there
 * is no device to act on. The later ones give the board a faulty resource list before boot(): the
 * boot as a whole still succeeds, and the failure shows in that board's start status. The fault
 * has to be in the config before the Machine is built from it.
 */
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "temp_registry.h"

namespace machinetest {
namespace {

using machine::PnpAction;

// A list of actions for board 0 and what the dump must show after the last one. When `present` is
// false, `state` is not compared, but `powerState` still is.
struct ActionCase {
    const char* name;
    std::vector<PnpAction> actions;
    bool present;
    unsigned state;       // when present
    unsigned powerState;  // configuration 0x84 bits 0-1
};
// Makes GoogleTest print the case's name instead of the raw bytes of the struct.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }


class MachinePnpTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(MachinePnpTest, AnActionLeavesTheBoardInItsState) {
    // Declared before the machine and so destroyed after it: the store file is deleted only once
    // the machine is gone.
    TempRegistry registry;
    machine::MachineConfig config;
    config.registryPath = registry.path();
    machine::Machine machine(config);
    ASSERT_EQ(machine.boot(), STATUS_SUCCESS);
    for (PnpAction action : GetParam().actions) {
        // An expectation that does not stop the loop, so the remaining actions run and the final
        // state is compared even if one step fails.
        EXPECT_EQ(machine.pnp(action, 0), STATUS_SUCCESS);
    }
    const auto board = machine.dump()["boards"][0];
    EXPECT_EQ(board["present"], GetParam().present);
    if (GetParam().present) {
        EXPECT_EQ(board["state"], GetParam().state);
    } else {
        // A board without a device has a null state in the dump, which keeps it apart from any
        // numeric state.
        EXPECT_TRUE(board["state"].is_null());
    }
    EXPECT_EQ(board["powerState"], GetParam().powerState);
}

// Sleep takes a started board to state 7 with power state 3, and wake brings it back to 1 and 0. A
// stopped board goes through the same two actions and must come out in state 4, so wake must not
// start it again. Remove and surprise removal both leave no device.
INSTANTIATE_TEST_SUITE_P(
    Actions, MachinePnpTest,
    ::testing::Values(ActionCase{"Stop", {PnpAction::Stop}, true, 4, 0},
                      ActionCase{"Sleep", {PnpAction::Sleep}, true, 7, 3},
                      ActionCase{"SleepThenWake", {PnpAction::Sleep, PnpAction::Wake}, true, 1, 0},
                      ActionCase{"StoppedBoardStaysStoppedThroughSleepAndWake",
                                 {PnpAction::Stop, PnpAction::Sleep, PnpAction::Wake}, true, 4, 0},
                      ActionCase{"Remove", {PnpAction::Remove}, false, 0, 0},
                      ActionCase{"Surprise", {PnpAction::Surprise}, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MachinePnp, ABoardIndexOutOfRangeOrWithoutDeviceIsRefused) {
    TempRegistry registry;
    machine::MachineConfig config;
    config.registryPath = registry.path();
    machine::Machine machine(config);
    ASSERT_EQ(machine.boot(), STATUS_SUCCESS);
    // The default config has a single board, so index 1 is out of range. The same status is
    // expected below for index 0, which is valid but has lost its device.
    EXPECT_EQ(machine.pnp(PnpAction::Stop, 1), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(machine.pnp(PnpAction::Remove, 0), STATUS_SUCCESS);
    EXPECT_EQ(machine.pnp(PnpAction::Wake, 0), STATUS_NO_SUCH_DEVICE);
}

TEST(MachinePnp, TheDriverReportsSurpriseRemovalOk) {
    TempRegistry registry;
    machine::MachineConfig config;
    config.registryPath = registry.path();
    machine::Machine machine(config);
    ASSERT_EQ(machine.boot(), STATUS_SUCCESS);
    // Ends the test when the capabilities were not obtained, since the next line dereferences the
    // optional.
    ASSERT_TRUE(machine.board(0).capabilities.has_value());
    EXPECT_TRUE(machine.board(0).capabilities->SurpriseRemovalOK);
}

class FaultyResourcesTest : public ::testing::TestWithParam<ks::ResourceFault> {};

TEST_P(FaultyResourcesTest, TheDriverRefusesToStartAndWindowsRemovesTheDevice) {
    TempRegistry registry;
    machine::MachineConfig config;
    config.registryPath = registry.path();
    config.boards[0].resourceFault = GetParam();
    machine::Machine machine(config);
    ASSERT_EQ(machine.boot(), STATUS_SUCCESS);
    // The constant does not fit a signed 32-bit NTSTATUS, hence the cast, which gives -1073741670.
    // The dump is compared with the unsigned 3221225626, so it must carry the status as a positive
    // number.
    EXPECT_EQ(machine.board(0).startStatus, static_cast<NTSTATUS>(0xC000009A));
    const auto board = machine.dump()["boards"][0];
    EXPECT_EQ(board["present"], false);
    EXPECT_EQ(board["startStatus"], 0xC000009Au);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyResourcesTest,
                         ::testing::Values(ks::ResourceFault::NoResourceList, ks::ResourceFault::TooFewDescriptors,
                                           ks::ResourceFault::TwoInterrupts, ks::ResourceFault::MissingPortBlock),
                         [](const ::testing::TestParamInfo<ks::ResourceFault>& info) -> std::string {
                             // The result type is spelled out on the lambda because the branches
                             // return both string literals and a std::string, from which no common
                             // type could be deduced.
                             switch (info.param) {
                             case ks::ResourceFault::NoResourceList:
                                 return "NoResourceList";
                             case ks::ResourceFault::TooFewDescriptors:
                                 return "TooFewDescriptors";
                             case ks::ResourceFault::TwoInterrupts:
                                 return "TwoInterrupts";
                             case ks::ResourceFault::MissingPortBlock:
                                 return "MissingPortBlock";
                             default:
                                 // A fault value added to the list without a case here still gets
                                 // a valid, unique test name from its index.
                                 return "Fault" + std::to_string(info.index);
                             }
                         });

TEST(MachinePnp, AFailedDeviceCanBeKeptForInspection) {
    TempRegistry registry;
    machine::MachineConfig config;
    config.registryPath = registry.path();
    // The same fault is in the list above, where the device is gone after boot; only
    // keepFailedDevices differs here.
    config.boards[0].resourceFault = ks::ResourceFault::TwoInterrupts;
    config.keepFailedDevices = true;
    machine::Machine machine(config);
    ASSERT_EQ(machine.boot(), STATUS_SUCCESS);
    ASSERT_NE(machine.adapter(0), nullptr);
    // Kept does not mean running: the adapter still exists for inspection, but the device must be
    // marked as not started.
    EXPECT_EQ(machine.ksDevice(0)->Started, FALSE);
}

}  // namespace
}  // namespace machinetest
