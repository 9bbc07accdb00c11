// Port space, physical memory and interrupt lines.
#include <gtest/gtest.h>

#include <vector>

#include "sim/interrupts.h"
#include "sim/io_space.h"
#include "sim/physical_memory.h"

namespace sim {
namespace {

// A device that remembers the last write and answers reads with offset and width.
class EchoDevice : public PortDevice {
public:
    std::uint32_t portRead(std::uint16_t offset, unsigned width) override {
        return 0xA000u | (offset << 4) | width;
    }
    void portWrite(std::uint16_t offset, std::uint32_t value, unsigned width) override {
        lastOffset = offset;
        lastValue = value;
    }
    std::uint16_t lastOffset = 0xFFFF;
    std::uint32_t lastValue = 0;
};

TEST(IoSpaceTest, UnmappedAndStraddlingAccessesReadAllOnes) {
    Clock clock;
    IoSpace io(clock);
    EchoDevice device;
    ASSERT_TRUE(io.map(0x300, 8, device));

    EXPECT_EQ(io.read(0x200, 1), 0xFFu);
    EXPECT_EQ(io.read(0x200, 2), 0xFFFFu);
    EXPECT_EQ(io.read(0x200, 4), 0xFFFFFFFFu);
    EXPECT_EQ(io.read(0x306, 4), 0xFFFFFFFFu);  // runs past the end of the mapping
    EXPECT_EQ(io.read(0x305, 2), 0xA052u);      // offset 5, width 2
    io.write(0x303, 0x12345678, 4);
    EXPECT_EQ(device.lastOffset, 3);
    EXPECT_EQ(device.lastValue, 0x12345678u);
}

TEST(IoSpaceTest, OverlappingMapIsRefusedAndUnmapFreesTheRange) {
    Clock clock;
    IoSpace io(clock);
    EchoDevice a;
    EchoDevice b;
    ASSERT_TRUE(io.map(0x300, 0x20, a));
    EXPECT_FALSE(io.map(0x310, 0x20, b));
    EXPECT_FALSE(io.map(0xFFF0, 0x20, b));  // past the end of the port space
    EXPECT_TRUE(io.unmap(0x300));
    EXPECT_TRUE(io.map(0x310, 0x20, b));
    EXPECT_EQ(io.read(0x300, 1), 0xFFu);
}

TEST(IoSpaceTest, AccessAcrossTwoAdjacentMappingsReachesNeither) {
    Clock clock;
    IoSpace io(clock);
    EchoDevice low;
    EchoDevice high;
    ASSERT_TRUE(io.map(0x2FC, 4, low));   // ends where a 256-port page ends
    ASSERT_TRUE(io.map(0x300, 8, high));  // begins the next page

    EXPECT_EQ(io.read(0x2FE, 4), 0xFFFFFFFFu);
    io.write(0x2FE, 0x11223344, 4);
    EXPECT_EQ(low.lastOffset, 0xFFFF);
    EXPECT_EQ(high.lastOffset, 0xFFFF);
    EXPECT_EQ(io.read(0x2FE, 2), 0xA022u);  // offset 2 of the low mapping
    EXPECT_EQ(io.read(0x300, 4), 0xA004u);
    EXPECT_EQ(io.read(0xFFFF, 2), 0xFFFFu);  // past the last port
}

TEST(IoSpaceTest, RemappedRangeReachesTheNewDevice) {
    Clock clock;
    IoSpace io(clock);
    EchoDevice first;
    EchoDevice second;
    ASSERT_TRUE(io.map(0xE000, 0x20, first));
    ASSERT_TRUE(io.unmap(0xE000));
    EXPECT_FALSE(io.unmap(0xE000));
    ASSERT_TRUE(io.map(0xE010, 0x20, second));

    io.write(0xE012, 0x5A, 1);
    EXPECT_EQ(second.lastOffset, 2);
    EXPECT_EQ(first.lastOffset, 0xFFFF);
    EXPECT_EQ(io.read(0xE000, 1), 0xFFu);
}

TEST(IoSpaceTest, EveryAccessCostsBusTimeAndIsLoggedWhenAsked) {
    Clock clock;
    IoSpace io(clock);
    PostPort post;
    ASSERT_TRUE(io.map(PostPort::kBase, 1, post));
    io.setLogging(true);

    EXPECT_EQ(io.read(0x80, 1), 0xFFu);
    io.write(0x80, 0x42, 1);
    io.read(0x1234, 2);

    EXPECT_EQ(clock.now(), 3 * kDefaultPortCycle);
    EXPECT_EQ(post.lastWritten(), 0x42);
    const auto log = io.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].kind, PortAccess::Kind::Write);
    EXPECT_EQ(log[1].port, 0x80);
    EXPECT_EQ(log[1].value, 0x42u);
    EXPECT_EQ(log[1].time, 250u);
    EXPECT_EQ(log[2].value, 0xFFFFu);
}

TEST(PhysicalMemoryTest, BlocksHonourTheCeilingAlignmentAndBounds) {
    Clock clock;
    PhysicalMemory memory(clock, 512ull << 20);

    const auto a = memory.allocateContiguous(0x14000, 0x0FFFFFFF);
    const auto b = memory.allocateContiguous(0x100, 0x0FFFFFFF, 0x10000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a % kPageSize, 0u);
    EXPECT_EQ(*b % 0x10000, 0u);
    EXPECT_NE(*a, 0u);
    EXPECT_LE(*a + 0x14000 - 1, 0x0FFFFFFFu);
    EXPECT_TRUE(*b >= *a + 0x14000 || *b + kPageSize <= *a);

    std::uint8_t* host = memory.map(*a, 0x14000);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host[0x13FFF], 0);  // zero-filled
    EXPECT_EQ(memory.map(*a + 0x13FFC, 8), nullptr);  // runs past the block
    EXPECT_EQ(memory.map(0x10, 4), nullptr);           // never allocated

    EXPECT_TRUE(memory.free(*a));
    EXPECT_FALSE(memory.free(*a));
    EXPECT_EQ(memory.map(*a, 4), nullptr);
}

TEST(PhysicalMemoryTest, AllocationFailsWhenNothingFitsBelowTheCeiling) {
    Clock clock;
    PhysicalMemory memory(clock, 64 * 1024);
    // Pages 1-7 lie below 32 KB (page 0 is never handed out).
    const auto first = memory.allocateContiguous(6 * kPageSize, 0x7FFF);
    ASSERT_TRUE(first);
    EXPECT_FALSE(memory.allocateContiguous(2 * kPageSize, 0x7FFF));
    EXPECT_TRUE(memory.allocateContiguous(kPageSize, 0x7FFF));
    EXPECT_FALSE(memory.allocateContiguous(128 * 1024, ~0ull));  // more than installed
    EXPECT_FALSE(memory.allocateContiguous(kPageSize, ~0ull, 3000));  // bad alignment
}

TEST(InterruptLineTest, SharedLineStaysHighUntilEverySourceLetsGo) {
    InterruptController controller;
    InterruptLine& line = controller.line(5);
    std::vector<bool> heard;
    line.onChange([&](bool level) { heard.push_back(level); });
    int deviceA = 0;
    int deviceB = 0;

    line.assert_(&deviceA);
    line.assert_(&deviceB);
    line.deassert(&deviceA);
    EXPECT_TRUE(line.level());
    line.deassert(&deviceB);
    EXPECT_FALSE(line.level());

    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_EQ(line.riseCount(), 1u);
    EXPECT_THROW(controller.line(InterruptController::kLineCount), std::out_of_range);
}

}  // namespace
}  // namespace sim
