// The probes as the machine's dump shows them.
#include <gtest/gtest.h>

#include "board_rig.h"
#include "sim/boards/board_dump.h"

namespace sim::boards::test {
namespace {

TEST(BoardDump, KestrelShowsItsChipsAndClocks) {
    BoardRig rig(BoardModel::Kestrel);
    rig.setupGpio(0x7B, 0x70);
    rig.writeTransceiver(32, 0x80);
    const nlohmann::json dump = dumpBoard(*rig.board);

    EXPECT_EQ(dump["model"], "kestrel");
    EXPECT_EQ(dump["gpio"]["direction"], 0x7B);
    // Selects high, clock line 1 left high by the write, line 2 the transceiver's idle high.
    EXPECT_EQ(dump["gpio"]["value"], 0x70 | 0x02 | 0x04);
    EXPECT_EQ(dump["eeprom"].size(), 256u);
    EXPECT_EQ(dump["converters"].size(), 2u);
    EXPECT_EQ(dump["transceiver"]["present"], true);
    EXPECT_EQ(dump["transceiver"]["registers"][127], 0x71);
    EXPECT_EQ(dump["transceiver"]["channelStatus"].size(), 24u);
    // The 0x80 written to register 32 shows up as 0x01, so the dump lists channel status with the
    // bit order of the register turned round.
    EXPECT_EQ(dump["transceiver"]["channelStatus"][0], 0x01);
    EXPECT_FALSE(dump.contains("fpga"));
    EXPECT_EQ(dump["externalClock"]["sources"][0]["source"], "digital input");
    // Register 4 was never written, so the receiver is not clock master and nothing is selected.
    EXPECT_TRUE(dump["externalClock"]["selected"].is_null());
}

TEST(BoardDump, TdifShowsTheFpgaAndTheExpander) {
    BoardRig rig(BoardModel::Tdif);
    const nlohmann::json dump = dumpBoard(*rig.board);
    EXPECT_EQ(dump["fpga"]["configured"], false);
    EXPECT_EQ(dump["fpga"]["bytesReceived"], 0);
    EXPECT_EQ(dump["expander"]["outputs"], 0xFF);
    EXPECT_EQ(dump["externalClock"]["sources"][1]["source"], "TDIF bus");
}

}  // namespace
}  // namespace sim::boards::test
