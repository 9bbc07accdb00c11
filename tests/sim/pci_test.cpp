// Configuration mechanism 1, configuration space masks and the Envy24HT power quirk.
#include <gtest/gtest.h>

#include "sim/envy24.h"
#include "sim/envy24ht.h"
#include "sim/pci_bus.h"
#include "sim_rig.h"

namespace sim {
namespace {

constexpr std::uint32_t kAddressBus1Device0 = 0x80010000;
constexpr std::uint32_t kAddressBus0Device5 = 0x80002800;

// A PC with the host bridge and port 0x80, and one Envy24 and one Envy24HT function.
struct PciMachine {
    explicit PciMachine(Envy24HtPowerQuirk quirk = {})
        : memory(clock, 512ull << 20), io(clock),
          envy24(clock, memory, test::kKestrelSubsystem, SerialEeprom::absent()),
          envy24ht(clock, memory, test::kLochSubsystem, SerialEeprom::absent(), quirk) {
        io.map(pci::kConfigAddressPort, 8, bus);
        io.map(PostPort::kBase, 1, post);
        bus.attach(0, 5, 0, envy24);
        bus.attach(1, 0, 0, envy24ht);
        envy24ht.assignPorts(io, {0xD000, 0xD100, 0xD200, 0xD400});
    }
    std::uint32_t configRead(std::uint32_t address) {
        io.write(pci::kConfigAddressPort, address, 4);
        return io.read(pci::kConfigDataPort, 4);
    }
    void configWrite(std::uint32_t address, std::uint32_t value) {
        io.write(pci::kConfigAddressPort, address, 4);
        io.write(pci::kConfigDataPort, value, 4);
    }

    Clock clock;
    PhysicalMemory memory;
    IoSpace io;
    PciBus bus;
    PostPort post;
    Envy24Controller envy24;
    Envy24HtController envy24ht;
};

TEST(PciMechanismOneTest, PresentFunctionsAnswerAndAbsentOnesReadAllOnes) {
    PciMachine pc;
    EXPECT_EQ(pc.configRead(kAddressBus0Device5), 0x17121412u);
    EXPECT_EQ(pc.configRead(kAddressBus1Device0), 0x17241412u);
    EXPECT_EQ(pc.configRead(kAddressBus0Device5 | 0x2C), 0x5B2C1412u);
    EXPECT_EQ(pc.configRead(kAddressBus0Device5 | 0x3C) >> 8 & 0xFF, 1u);  // interrupt pin A
    EXPECT_EQ(pc.configRead(0x80003000), 0xFFFFFFFFu);             // device 6: nothing there
    EXPECT_EQ(pc.configRead(0x80FFFF00), 0xFFFFFFFFu);             // last address of the scan
    EXPECT_EQ(pc.configRead(kAddressBus0Device5 | 0x100), 0xFFFFFFFFu);  // function 1
    // Without the enable bit the data port is not a configuration cycle.
    EXPECT_EQ(pc.configRead(kAddressBus0Device5 & ~pci::kConfigEnable), 0xFFFFFFFFu);
}

TEST(PciMechanismOneTest, WritesObeyTheMasksAndAreAllLogged) {
    PciMachine pc;
    pc.configWrite(kAddressBus0Device5 | 0x00, 0x12345678);  // identity is read-only
    pc.configWrite(kAddressBus0Device5 | 0x3C, 0xFFFFFF0B);  // only the line byte is writable
    pc.configWrite(kAddressBus0Device5 | 0x10, 0xFFFFFFFF);  // BAR sizing

    EXPECT_EQ(pc.configRead(kAddressBus0Device5), 0x17121412u);
    EXPECT_EQ(pc.configRead(kAddressBus0Device5 | 0x3C), 0x0000010Bu);
    EXPECT_EQ(pc.configRead(kAddressBus0Device5 | 0x10), 0x0000FFE1u);  // 0x20 ports of I/O
    EXPECT_EQ(pc.configRead(kAddressBus0Device5 | 0x1C), 0x00000001u);  // unassigned I/O BAR

    const auto log = pc.envy24.config().writeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].offset, 0x00);
    EXPECT_EQ(log[0].value, 0x12345678u);
    EXPECT_EQ(log[1].offset, 0x3C);
    EXPECT_EQ(log[2].offset, 0x10);
}

TEST(PciMechanismOneTest, BusDriverRequestsAreByteGranular) {
    PciMachine pc;
    EXPECT_EQ(pc.bus.configRead(0, 5, 0, 0x2E, 2), 0x5B2Cu);
    pc.bus.configWrite(0, 5, 0, 0x60, 0xAB, 1);
    EXPECT_EQ(pc.bus.configRead(0, 5, 0, 0x60, 4), 0x000000ABu);
    EXPECT_EQ(pc.bus.configRead(0, 9, 0, 0x00, 2), 0xFFFFu);
}

TEST(Envy24HtPowerTest, FunctionLeftInD3IsSilentAndWakesWithoutItsSubsystem) {
    PciMachine pc({.startInD3 = true, .losesSubsystemOnWake = true});
    EXPECT_EQ(pc.configRead(kAddressBus1Device0 | 0x84) & 3u, 3u);
    EXPECT_EQ(pc.io.read(0xD400 + 0x01, 1), 0xFFu);  // the rate register does not answer
    EXPECT_EQ(pc.envy24ht.config().writeLog().size(), 0u);

    pc.configWrite(kAddressBus1Device0 | 0x84, pc.configRead(kAddressBus1Device0 | 0x84) & ~3u);

    EXPECT_EQ(pc.envy24ht.powerState(), 0);
    EXPECT_EQ(pc.io.read(0xD400 + 0x01, 1), 0x00u);  // awake, rate register at its reset code
    EXPECT_EQ(pc.configRead(kAddressBus1Device0 | 0x2C), 0u);  // board no longer recognisable
}

TEST(Envy24HtPowerTest, SaveAndRestoreOfTheSubsystemKeepsTheBoardRecognisable) {
    PciMachine pc({.startInD3 = true, .losesSubsystemOnWake = true});
    const std::uint32_t power = pc.configRead(kAddressBus1Device0 | 0x84);
    const std::uint32_t saved = pc.configRead(kAddressBus1Device0 | 0x2C);
    pc.configWrite(kAddressBus1Device0 | 0x84, power & ~3u);
    EXPECT_EQ(pc.io.read(0x80, 1), 0xFFu);
    pc.configWrite(kAddressBus1Device0 | 0x40, 0x00800000);
    pc.configWrite(kAddressBus1Device0 | 0x2C, saved);

    EXPECT_EQ(saved, 0x7E411412u);
    EXPECT_EQ(pc.configRead(kAddressBus1Device0 | 0x2C), 0x7E411412u);
    EXPECT_EQ(pc.configRead(kAddressBus1Device0 | 0x40), 0x00800000u);
    // The latch takes one write only.
    pc.configWrite(kAddressBus1Device0 | 0x2C, 0x11111111);
    EXPECT_EQ(pc.configRead(kAddressBus1Device0 | 0x2C), 0x7E411412u);

    const auto log = pc.envy24ht.config().writeLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].offset, 0x84);
    EXPECT_EQ(log[0].value, power & ~3u);
    EXPECT_EQ(log[1].offset, 0x40);
    EXPECT_EQ(log[2].offset, 0x2C);
    EXPECT_EQ(log[2].value, 0x7E411412u);
}

TEST(Envy24HtPowerTest, FunctionInD0KeepsItsSubsystemWithoutTheQuirk) {
    PciMachine pc;
    EXPECT_EQ(pc.configRead(kAddressBus1Device0 | 0x84) & 3u, 0u);
    pc.configWrite(kAddressBus1Device0 | 0x84, 3);  // to D3 and back
    pc.configWrite(kAddressBus1Device0 | 0x84, 0);
    EXPECT_EQ(pc.configRead(kAddressBus1Device0 | 0x2C), 0x7E411412u);
}

}  // namespace
}  // namespace sim
