// Control-block registers of both controllers: reset, indexed access, GPIO, interrupt status.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sim_rig.h"

namespace sim {
namespace {

using Envy24Rig = test::Rig<Envy24Controller>;
using Envy24HtRig = test::Rig<Envy24HtController>;

TEST(Envy24RegistersTest, ResetBitReturnsRegistersToResetValues) {
    Envy24Rig rig;
    rig.writeCcs(0x01, 0x00);  // unmask everything
    rig.writeMt(0x01, 0x07);  // 96000 Hz
    rig.writeCcs(0x03, 0x22);  // GPIO direction, indexed
    rig.writeCcs(0x04, 0xF0);
    rig.writeMt(0x18, 0x01);  // playback running
    ASSERT_TRUE(rig.controller.dma(DmaEngineId::Playback).running);

    rig.writeCcs(0x00, 0x80);

    EXPECT_EQ(rig.ccs(0x01), 0xFFu);
    EXPECT_EQ(rig.mt(0x01), 0x00u);
    EXPECT_EQ(rig.controller.gpio().direction(), 0u);
    EXPECT_FALSE(rig.controller.dma(DmaEngineId::Playback).running);
    EXPECT_EQ(rig.ccs(0x00), 0x80u);  // the reset bit itself reads back
    rig.writeCcs(0x00, 0x00);
    EXPECT_EQ(rig.ccs(0x00), 0x00u);
}

TEST(Envy24RegistersTest, IndexedRegistersGoThroughIndexThenData) {
    Envy24Rig rig;
    rig.writeCcs(0x03, 0x21);
    rig.writeCcs(0x04, 0x0F);  // GPIO write mask
    rig.writeCcs(0x03, 0x05);
    rig.writeCcs(0x04, 0x5A);  // a register this model only stores

    rig.writeCcs(0x03, 0x21);
    EXPECT_EQ(rig.ccs(0x04), 0x0Fu);
    EXPECT_EQ(rig.controller.gpio().mask(), 0x0Fu);
    rig.writeCcs(0x03, 0x05);
    EXPECT_EQ(rig.ccs(0x04), 0x5Au);
    EXPECT_EQ(rig.controller.indexedRegister(0x05), 0x5A);
    EXPECT_GE(rig.controller.notes().count(ModelNote::Kind::Unimplemented), 1u);
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::GuestMisuse), 0u);
}

TEST(Envy24GpioTest, WriteMaskAndDirectionDecideWhichLinesMove) {
    Envy24Rig rig;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;
    std::vector<Nanos> times;
    rig.controller.gpio().addListener([&](std::uint32_t before, std::uint32_t after) {
        changes.emplace_back(before, after);
        times.push_back(rig.clock.now());
    });
    rig.controller.gpio().setInput(5, [] { return true; });
    rig.clock.advanceTo(1000);

    rig.writeCcs(0x03, 0x22);
    rig.writeCcs(0x04, 0x0F);  // lines 0-3 outputs
    rig.writeCcs(0x03, 0x21);
    rig.writeCcs(0x04, 0x03);  // lines 0-1 not written
    rig.writeCcs(0x03, 0x20);
    rig.writeCcs(0x04, 0xFF);

    EXPECT_EQ(rig.controller.gpio().drivenLevels(), 0x0Cu);
    EXPECT_EQ(rig.ccs(0x04), 0x2Cu);  // outputs 2-3 high, input 5 driven high by the board
    EXPECT_TRUE(rig.controller.gpio().driven(5));
    EXPECT_FALSE(rig.controller.gpio().isOutput(5));

    rig.writeCcs(0x03, 0x22);
    rig.writeCcs(0x04, 0x07);  // line 3 becomes an input: the controller stops driving it

    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(0x00u, 0x0Cu));
    EXPECT_EQ(changes[1], std::make_pair(0x0Cu, 0x04u));
    EXPECT_EQ(times[0], 1000u);
}

TEST(Envy24HtGpioTest, LowAndHighLinesHaveTheirOwnDataAndMaskRegisters) {
    Envy24HtRig rig;
    rig.writeCcs(0x18, 0x00FFFFFF, 4);  // all 24 lines outputs
    rig.writeCcs(0x16, 0xFF00, 2);  // lines 8-15 not written
    rig.writeCcs(0x1F, 0x0F);  // lines 16-19 not written
    rig.writeCcs(0x14, 0xFFFF, 2);
    rig.writeCcs(0x1E, 0xFF);

    EXPECT_EQ(rig.controller.gpio().drivenLevels(), 0xF000FFu);
    EXPECT_EQ(rig.ccs(0x14, 2), 0x00FFu);
    EXPECT_EQ(rig.ccs(0x1E), 0xF0u);
    EXPECT_EQ(rig.ccs(0x16, 2), 0xFF00u);
    EXPECT_EQ(rig.ccs(0x18, 4), 0x00FFFFFFu);

    rig.writeCcs(0x16, 0x0000, 2);
    rig.writeCcs(0x14, 0x0100, 2);  // line 8 up, lines 0-7 down
    EXPECT_EQ(rig.controller.gpio().drivenLevels(), 0xF00100u);
    EXPECT_TRUE(rig.controller.gpio().driven(22));

    // A 16-bit write to the direction register turns only lines 0-15 into inputs.
    rig.writeCcs(0x18, 0x0000, 2);
    EXPECT_EQ(rig.ccs(0x18, 4), 0x00FF0000u);
    EXPECT_EQ(rig.controller.gpio().drivenLevels(), 0xF00000u);
}

TEST(Envy24HtRegistersTest, ConfigurationBytesCarryTheDigitalOutputEnable) {
    Envy24HtRig rig;
    rig.writeCcs(0x04, 0x2B);
    rig.writeCcs(0x05, 0x80);
    rig.writeCcs(0x06, 0xFC);
    EXPECT_FALSE(rig.controller.digitalOutputEnabled());
    rig.writeCcs(0x07, 0x81);
    EXPECT_TRUE(rig.controller.digitalOutputEnabled());
    EXPECT_EQ(rig.ccs(0x04, 4), 0x81FC802Bu);
}

TEST(InterruptStatusTest, LatchedSourcesAreWrittenOneToClearAndGatedByTheMask) {
    Envy24HtRig rig;
    rig.controller.raiseInterruptStatus(0x20);
    EXPECT_EQ(rig.ccs(0x02), 0x20u);
    EXPECT_FALSE(rig.line());  // everything is masked after reset

    rig.writeCcs(0x01, 0xDF);
    EXPECT_TRUE(rig.line());
    EXPECT_EQ(rig.controller.interruptCount(), 1u);

    rig.writeCcs(0x02, 0x10);  // writing another bit leaves it
    EXPECT_EQ(rig.ccs(0x02), 0x20u);
    rig.writeCcs(0x02, 0x20);
    EXPECT_EQ(rig.ccs(0x02), 0x00u);
    EXPECT_FALSE(rig.line());
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(Envy24MonitorMixerTest, VolumeWordsGoToTheIndexedSource) {
    test::Rig<Envy24Controller> rig;
    EXPECT_EQ(rig.controller.mixerVolume(3), 0x7F7Fu);  // silent out of reset

    rig.writeMt(0x3A, 3);
    rig.writeMt(0x38, 0x0A0A, 2);
    rig.writeMt(0x3A, 19);
    rig.writeMt(0x38, 0x7F00, 2);
    rig.writeMt(0x3A, 20);  // one past the last source
    rig.writeMt(0x38, 0x1234, 2);

    EXPECT_EQ(rig.controller.mixerVolume(3), 0x0A0Au);
    EXPECT_EQ(rig.controller.mixerVolume(19), 0x7F00u);
    EXPECT_EQ(rig.controller.mixerVolumeWrites(3), 1u);
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::GuestMisuse), 1u);
    rig.writeMt(0x3A, 3);
    EXPECT_EQ(rig.mt(0x38, 2), 0x0A0Au);

    rig.writeMt(0x34, 0x80 << 8, 4);  // routers are plain storage
    EXPECT_EQ(rig.controller.multiTrackRegister(0x34), 0x8000u);
}

}  // namespace
}  // namespace sim
