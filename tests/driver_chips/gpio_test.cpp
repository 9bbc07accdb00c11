// GPIO line operations: the range of lines each controller has, and that lines are written from
// the shadow.

#include <gtest/gtest.h>

#include "chips_fixture.h"

namespace driver_chips_test {
namespace {

TEST(Gpio, LinesBeyondTheControllerNeverReachTheRegister)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    const std::uint32_t before = board.Chips().gpio().value;
    hw->SetGpioLine(24, TRUE);
    hw->SetGpioLine(12, TRUE);  // the Envy24 has lines 0-7 only
    EXPECT_EQ(board.Chips().gpio().value, before);
    EXPECT_EQ(hw->ReadGpio(), before & 0xFF);
}

TEST(Gpio, Envy24HtWritesLinesSixteenToTwentyThreeThroughTheHighRegister)
{
    OneBoard board(BoardModel::Loch);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    // Line 22 powers the converters of this board and is an output.
    hw->SetGpioLine(22, FALSE);
    EXPECT_EQ(board.Chips().gpio().value & (1u << 22), 0u);
    EXPECT_FALSE(hw->GetGpioLine(22));
    hw->SetGpioLine(22, TRUE);
    EXPECT_EQ(board.Chips().gpio().value & (1u << 22), 1u << 22);
    EXPECT_TRUE(hw->GetGpioLine(22));
    const std::uint32_t before = board.Chips().gpio().value;
    hw->SetGpioLine(24, FALSE);
    EXPECT_EQ(board.Chips().gpio().value, before);
}

}  // namespace
}  // namespace driver_chips_test
