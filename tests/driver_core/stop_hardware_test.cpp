// What StopHardware leaves in the controller: every interrupt masked, the GPIO lines released.
#include "machine_fixture.h"

#include "ks/pnp_manager.h"
#include "nt/kernel.h"
#include "sim/envy24_family.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;

// Index of the interrupt mask among the controller's registers. A set bit masks its source, so
// 0xFF masks all eight.
constexpr std::uint16_t kInterruptMask = 0x01;

TEST(StopHardware, Envy24BoardMasksEveryInterruptAndTurnsAllLinesIntoInputs)
{
    auto pc = Boot(BoardModel::Kestrel);
    sim::Envy24Family& controller = pc->controller(0);
    // Without this the zero expected after the stop would prove nothing, as the lines might have
    // been inputs all along.
    ASSERT_NE(controller.gpio().direction(), 0u) << "the started board drives some lines";

    ASSERT_EQ(pc->pnpManager().stopDevice(pc->board(0).pdo), STATUS_SUCCESS);
    EXPECT_EQ(controller.controlRegister(kInterruptMask), 0xFFu);
    EXPECT_EQ(controller.gpio().direction(), 0u);
    EXPECT_EQ(pc->kernel().connectedInterruptCount(), 0u);
}

TEST(StopHardware, LochDropsItsPowerLineAndReleasesTheLowSixteenLines)
{
    auto pc = Boot(BoardModel::Loch);
    sim::Envy24Family& controller = pc->controller(0);
    constexpr std::uint32_t kLine22 = 1u << 22;
    ASSERT_NE(controller.gpio().data() & kLine22, 0u) << "the started board powers its converters";

    ASSERT_EQ(pc->pnpManager().stopDevice(pc->board(0).pdo), STATUS_SUCCESS);
    EXPECT_EQ(controller.controlRegister(kInterruptMask), 0xFFu);
    EXPECT_EQ(controller.gpio().data() & kLine22, 0u);
    EXPECT_EQ(controller.gpio().direction() & 0xFFFFu, 0u);
    EXPECT_EQ(controller.gpio().mask() & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(pc->kernel().connectedInterruptCount(), 0u);
}

}  // namespace
}  // namespace driver_core_test
