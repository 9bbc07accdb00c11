// The repair pass of DriverEntry over Envy24HT functions left in D3.
#include "machine_fixture.h"

#include "sim/envy24_family.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;

// PCI configuration offset of the Envy24HT's power-management control word. Its low two bits hold
// the power state: 0 is D0 and 3 is D3.
constexpr unsigned kPowerControl = 0x84;
constexpr unsigned kSubsystem = 0x2C;
constexpr unsigned kLegacy = 0x40;
// Read as one little-endian dword, the subsystem vendor 0x1412 is the low half and the subsystem
// device 0x7E41 the high half.
constexpr std::uint32_t kLochSubsystem = 0x7E411412;

machine::BoardSlot Loch(bool leftInD3)
{
    machine::BoardSlot slot = Board(BoardModel::Loch);
    slot.leftInD3 = leftInD3;
    return slot;
}

TEST(PciRepairPass, LochLeftInD3IsInD0AfterBootWithItsSubsystemRestored)
{
    auto pc = Boot({Loch(true)});
    sim::ConfigSpace& config = pc->controller(0).config();
    EXPECT_EQ(config.read(kPowerControl, 4) & 0x3u, 0u);
    EXPECT_EQ(config.read(kSubsystem, 4), kLochSubsystem);
    ASSERT_NE(pc->adapter(0), nullptr);
    EXPECT_EQ(pc->adapter(0)->GetState(), 1u);
    // The model code is the subsystem dword with its bytes reversed: 0x7E411412 becomes
    // 0x1214417E. A board whose subsystem was not restored could not give this value.
    EXPECT_EQ(pc->adapter(0)->Hardware()->ModelCode(), 0x1214417Eu);
}

TEST(PciRepairPass, WritesPowerStateLegacyWordAndSubsystemInThatOrder)
{
    machine::Machine pc(ConfigFor({Loch(true)}));
    pc.powerOn();
    sim::ConfigSpace& config = pc.controller(0).config();
    // Dropping what power-on logged leaves only the writes made while the driver loads, so the
    // exact count below also catches a stray extra write.
    config.clearWriteLog();
    ASSERT_TRUE(NT_SUCCESS(pc.loadDriver()));

    const auto writes = config.writeLog();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].offset, kPowerControl);
    EXPECT_EQ(writes[0].width, 4u);
    // Only the two power-state bits are compared. The rest of the dword is left open.
    EXPECT_EQ(writes[0].value & 0x3u, 0u);
    EXPECT_EQ(writes[1].offset, kLegacy);
    EXPECT_EQ(writes[1].value, 0x00800000u);
    EXPECT_EQ(writes[2].offset, kSubsystem);
    EXPECT_EQ(writes[2].value, kLochSubsystem);
}

// The same board with its function already in D0 must cause no write at all, which shows that the
// repair depends on the power state and not on the model alone.
TEST(PciRepairPass, EnvyHtInD0IsLeftUntouched)
{
    machine::Machine pc(ConfigFor({Loch(false)}));
    pc.powerOn();
    sim::ConfigSpace& config = pc.controller(0).config();
    config.clearWriteLog();
    ASSERT_TRUE(NT_SUCCESS(pc.loadDriver()));
    EXPECT_TRUE(config.writeLog().empty());
}

TEST(PciRepairPass, PcWithoutEnvyHtSeesNoConfigurationWrite)
{
    machine::Machine pc(ConfigFor({Board(BoardModel::Kestrel), Board(BoardModel::Tarn)}));
    pc.powerOn();
    for (std::size_t i = 0; i < pc.boardCount(); ++i)
        pc.controller(i).config().clearWriteLog();
    // Port logging covers the driver load alone, so the accesses counted below are the driver's
    // own.
    pc.io().setLogging(true);
    ASSERT_TRUE(NT_SUCCESS(pc.loadDriver()));
    pc.io().setLogging(false);

    std::size_t dataReads = 0;
    std::size_t dataWrites = 0;
    for (const sim::PortAccess& access : pc.io().log()) {
        // 0xCFC is the data port of PCI configuration mechanism 1. Selecting an address needs
        // writes to 0xCF8, so only this port tells whether configuration space itself was written.
        if (access.port == 0xCFC && access.kind == sim::PortAccess::Kind::Read) {
            EXPECT_EQ(access.width, 4u);
            ++dataReads;
        }
        if (access.port == 0xCFC && access.kind == sim::PortAccess::Kind::Write)
            ++dataWrites;
    }
    // One identification read per bus, device and function, and nothing written.
    EXPECT_EQ(dataReads, 256u * 32u * 8u);
    // The scan reads 256 * 32 * 8 = 65536 dwords. A single data write would mean that the repair
    // touched a function it should pass over.
    EXPECT_EQ(dataWrites, 0u);
    for (std::size_t i = 0; i < pc.boardCount(); ++i)
        EXPECT_TRUE(pc.controller(i).config().writeLog().empty()) << "board " << i;
}

}  // namespace
}  // namespace driver_core_test
