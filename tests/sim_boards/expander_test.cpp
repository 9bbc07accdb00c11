// The 8-bit expander latch of Orvik TDIF: bits shift in on line 0 and reach the outputs only
// when line 4 rises.
#include <gtest/gtest.h>

#include "board_rig.h"

namespace sim::boards::test {
namespace {

TEST(ExpanderLatch, OutputsChangeOnlyOnTheLatchEdge) {
    BoardRig rig(BoardModel::Tdif);
    rig.setupGpio(0xBB, 0x80);
    rig.set(4, false);
    rig.set(0, false);
    for (int bit = 7; bit >= 0; --bit) {
        rig.set(3, (0x5A >> bit) & 1);
        rig.wait(kMicro);
        rig.set(0, true);
        rig.wait(kMicro);
        rig.set(0, false);
        rig.wait(kMicro);
    }
    ASSERT_TRUE(rig.board->expander().has_value());
    EXPECT_EQ(rig.board->expander()->outputs, 0xFF);  // as at power-on: nothing selected
    EXPECT_EQ(rig.board->expander()->latchCount, 0u);

    rig.set(4, true);
    rig.wait(kMicro);
    rig.set(4, false);
    EXPECT_EQ(rig.board->expander()->outputs, 0x5A);
    EXPECT_EQ(rig.board->expander()->latchCount, 1u);
}

TEST(ExpanderLatch, OnlyTheBusBoardsCarryOne) {
    EXPECT_FALSE(BoardRig(BoardModel::Kestrel).board->expander().has_value());
    EXPECT_TRUE(BoardRig(BoardModel::Qlink).board->expander().has_value());
}

}  // namespace
}  // namespace sim::boards::test
