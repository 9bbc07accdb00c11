// Port I/O reaches the machine's port space with the access width and costs bus time.
#include <gtest/gtest.h>

#include <vector>

#include "nt_rig.h"

namespace nt::testing {
namespace {

struct Access {
    bool write;
    std::uint16_t offset;
    std::uint32_t value;
    unsigned width;
    bool operator==(const Access&) const = default;
};

class RecordingPorts : public sim::PortDevice {
public:
    std::uint32_t portRead(std::uint16_t offset, unsigned width) override
    {
        log.push_back({false, offset, 0, width});
        return 0x44332211u & sim::allOnes(width);
    }
    void portWrite(std::uint16_t offset, std::uint32_t value, unsigned width) override
    {
        log.push_back({true, offset, value, width});
    }
    std::vector<Access> log;
};

using PortIoTest = KernelTest;

TEST_F(PortIoTest, AccessesKeepTheirWidthAndEachTakesOneBusCycle)
{
    RecordingPorts ports;
    ASSERT_TRUE(io.map(0xE800, 0x20, ports));
    auto base = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(0xE800));

    EXPECT_EQ(READ_PORT_UCHAR(base + 0x02), 0x11);
    EXPECT_EQ(READ_PORT_USHORT(reinterpret_cast<PUSHORT>(base + 0x04)), 0x2211);
    EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(base + 0x08)), 0x44332211u);
    WRITE_PORT_UCHAR(base + 0x01, 0x80);
    WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(base + 0x14), 0xFFFF);
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>(base + 0x18), 0x00800000);

    const std::vector<Access> expected = {
        {false, 0x02, 0, 1}, {false, 0x04, 0, 2}, {false, 0x08, 0, 4},
        {true, 0x01, 0x80, 1}, {true, 0x14, 0xFFFF, 2}, {true, 0x18, 0x00800000, 4},
    };
    EXPECT_EQ(ports.log, expected);
    EXPECT_EQ(clock.now(), 6 * sim::kDefaultPortCycle);
}

TEST_F(PortIoTest, UnmappedPortsReadAllOnes)
{
    EXPECT_EQ(READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(0x300))), 0xFF);
    EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(0x304))), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace nt::testing
