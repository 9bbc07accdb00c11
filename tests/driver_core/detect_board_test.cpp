// Detection at Start: the hardware-ID match and the resource-list rules.
#include "machine_fixture.h"

#include "ks/pnp_manager.h"
#include "nt/kernel.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;

// A machine with the driver loaded but no board started, so a test can add board 0 under a
// physical device object of its own making.
class DetectionTest : public testing::Test {
protected:
    void PowerOnWith(BoardModel model)
    {
        pc_ = std::make_unique<machine::Machine>(ConfigFor({Board(model)}));
        pc_->powerOn();
        ASSERT_TRUE(NT_SUCCESS(pc_->loadDriver()));
        // The failure cases look at the adapter after the start has failed. Removal on failure is
        // therefore switched off before a device is added, or AdapterOn() would have nothing to
        // give them.
        pc_->pnpManager().setRemoveAfterFailedStart(false);
    }

    // A physical device object for board 0 that reports `hardwareId` as its only ID.
    PDEVICE_OBJECT DeviceWithId(const std::u16string& hardwareId)
    {
        const machine::BoardInstance& board = pc_->board(0);
        nt::PhysicalDeviceDesc desc;
        desc.hardwareIds = {hardwareId};
        // The suffix keeps this instance path different from the one board 0 has itself.
        desc.instancePath = board.instancePath + u"_test";
        desc.location = nt::PciLocation{board.location.bus, board.location.device, board.location.function};
        sim::PciBus* bus = &pc_->pciBus();
        const sim::PciLocation where = board.location;
        // Configuration accesses go to board 0's own place on the bus, so only the reported ID is
        // made up. Both lambdas outlive this function, hence the copies of the pointer and the
        // location: a reference to `where` would dangle after the return.
        desc.configRead = [bus, where](unsigned offset, unsigned width) { return bus->configRead(where, offset, width); };
        desc.configWrite = [bus, where](unsigned offset, std::uint32_t value, unsigned width) {
            bus->configWrite(where, offset, value, width);
        };
        return pc_->kernel().createPhysicalDevice(std::move(desc));
    }

    // Returns the status of the start alone; a failing addDevice() is recorded as a test failure
    // but does not end the helper. The resources are those of board 0 whatever `pdo` is, so pass
    // board 0's own device object or one from DeviceWithId().
    NTSTATUS AddAndStart(PDEVICE_OBJECT pdo, ks::ResourceFault fault = ks::ResourceFault::None)
    {
        EXPECT_TRUE(NT_SUCCESS(pc_->pnpManager().addDevice(pdo)));
        return pc_->pnpManager().start(pdo, pc_->resources(0), fault);
    }

    // Reads the adapter from the Context of the KS device. The result is null when there is no KS
    // device for `pdo`, so the tests assert on it before use.
    CAdapter* AdapterOn(PDEVICE_OBJECT pdo)
    {
        PKSDEVICE device = pc_->pnpManager().ksDevice(pdo);
        return device != nullptr ? static_cast<CAdapter*>(device->Context) : nullptr;
    }

    std::unique_ptr<machine::Machine> pc_;
};

// `board` is the simulated hardware and `hardwareId` is what the device object reports; the two
// may disagree, as in the row that reports VEN_10EC on a Kestrel. `name` becomes the test's suffix
// and must be unique. The failure branch compares with a literal 0 and does not read `modelCode`.
struct IdCase {
    const char* name;
    BoardModel board;
    std::u16string hardwareId;
    NTSTATUS status;
    ULONG modelCode;  // after a successful start
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from DetectionTest.
class HardwareIdMatch : public DetectionTest, public testing::WithParamInterface<IdCase> {};

TEST_P(HardwareIdMatch, SelectsTheModelOrFailsTheStart)
{
    const IdCase& c = GetParam();
    PowerOnWith(c.board);
    PDEVICE_OBJECT pdo = DeviceWithId(c.hardwareId);
    EXPECT_EQ(AddAndStart(pdo), c.status);

    CAdapter* adapter = AdapterOn(pdo);
    ASSERT_NE(adapter, nullptr);
    // The hardware object must exist even after a failed start, because the failure branch reads a
    // model code of 0 from it.
    ASSERT_NE(adapter->Hardware(), nullptr);
    if (NT_SUCCESS(c.status)) {
        EXPECT_EQ(adapter->Hardware()->ModelCode(), c.modelCode);
        EXPECT_TRUE(adapter->IsHardwareReady());
    } else {
        EXPECT_EQ(adapter->Hardware()->ModelCode(), 0u);
        EXPECT_FALSE(adapter->IsHardwareReady());
        // A failed start gives the hardware-ID buffer back.
        ULONG bytes = 1;
        EXPECT_EQ(adapter->GetHardwareId(&bytes), nullptr);
        // `bytes` was preset to 1, so a 0 here shows that GetHardwareId() wrote the size even
        // though it returned no buffer.
        EXPECT_EQ(bytes, 0u);
    }
}

// In the rows that start, the model code is the SUBSYS number with its bytes reversed: 5B2C1412 is
// 5B 2C 14 12, which gives 0x12142C5B. 5B2D1412 would give the second-revision code 0x12142D5B in
// the same way, yet that ID must match nothing.
INSTANTIATE_TEST_SUITE_P(
    DetectBoard, HardwareIdMatch,
    testing::Values(
        IdCase{"RevisionSuffixStillSelectsKestrel", BoardModel::Kestrel,
               u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412&REV_01", STATUS_SUCCESS, 0x12142C5B},
        IdCase{"ExactLochId", BoardModel::Loch, u"PCI\\VEN_1412&DEV_1724&SUBSYS_7E411412", STATUS_SUCCESS,
               0x1214417E},
        IdCase{"PellamId", BoardModel::Merlin, u"PCI\\VEN_1412&DEV_1712&SUBSYS_22101B9F&REV_02", STATUS_SUCCESS,
               0x9F1B1022},
        // The comparison ends with the shorter string, so a prefix of every Envy24 ID matches
        // them all and the last row of the table wins.
        IdCase{"PrefixOfEveryEnvy24IdGivesTheLastRow", BoardModel::Kestrel, u"PCI\\VEN_1412&DEV_1712",
               STATUS_SUCCESS, 0x12142C5B},
        IdCase{"LowerCaseHexDigitsDoNotMatch", BoardModel::Kestrel, u"PCI\\VEN_1412&DEV_1712&SUBSYS_5b2c1412",
               STATUS_UNSUCCESSFUL, 0},
        IdCase{"Subsystem5B2DMatchesNothing", BoardModel::TarnR2, u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2D1412",
               STATUS_UNSUCCESSFUL, 0},
        IdCase{"Subsystem5B2EMatchesNothing", BoardModel::BrookR2, u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2E1412",
               STATUS_UNSUCCESSFUL, 0},
        IdCase{"UnknownDeviceFailsTheStart", BoardModel::Kestrel, u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC",
               STATUS_UNSUCCESSFUL, 0}),
    [](const testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    ks::ResourceFault fault;
};

// Each case uses board 0's own device object, so the ID matches and the start gets as far as the
// resource list.
class ResourceRules : public DetectionTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(ResourceRules, FaultyResourceListFailsWithInsufficientResources)
{
    PowerOnWith(BoardModel::Kestrel);
    PDEVICE_OBJECT pdo = pc_->board(0).pdo;
    EXPECT_EQ(AddAndStart(pdo, GetParam().fault), STATUS_INSUFFICIENT_RESOURCES);

    CAdapter* adapter = AdapterOn(pdo);
    ASSERT_NE(adapter, nullptr);
    // The model was recognised; only the resources were wrong.
    EXPECT_EQ(adapter->Hardware()->ModelCode(), 0x12142C5Bu);
    EXPECT_FALSE(adapter->IsHardwareReady());
    // No interrupt may stay connected after the failure, not even when the list offered two.
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(DetectBoard, ResourceRules,
                         testing::Values(FaultCase{"NoResourceList", ks::ResourceFault::NoResourceList},
                                         FaultCase{"TooFewDescriptors", ks::ResourceFault::TooFewDescriptors},
                                         FaultCase{"TwoInterrupts", ks::ResourceFault::TwoInterrupts},
                                         FaultCase{"MissingPortBlock", ks::ResourceFault::MissingPortBlock}),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The counterpart of ResourceRules: the same board and calls without a fault must succeed and
// connect exactly one interrupt. This ties the failures above to the faults and not to the set-up.
TEST_F(DetectionTest, UntouchedResourceListStartsTheBoard)
{
    PowerOnWith(BoardModel::Kestrel);
    PDEVICE_OBJECT pdo = pc_->board(0).pdo;
    EXPECT_EQ(AddAndStart(pdo), STATUS_SUCCESS);
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 1u);
}

}  // namespace
}  // namespace driver_core_test
