#include <functional>

#include "ks_fixture.h"

namespace kstest {
namespace {

using Calls = std::vector<std::string>;

class PnpManagerTest : public KsFixture {
protected:
    void SetUp() override {
        loadDriver();
        pdo_ = makePdo();
        ks::BusInterface bus;
        bus.setPowerState = [this](DEVICE_POWER_STATE s) {
            log->calls.push_back(s == PowerDeviceD0 ? "bus D0" : "bus D3");
        };
        ASSERT_EQ(pnp_->addDevice(pdo_, bus), STATUS_SUCCESS);
    }
    void startDevice() { ASSERT_EQ(pnp_->start(pdo_, boardResources()), STATUS_SUCCESS); }

    PDEVICE_OBJECT pdo_ = nullptr;
};

TEST_F(PnpManagerTest, AddCreatesTheKsDeviceOnTheDeviceStack) {
    EXPECT_EQ(takeCalls(), Calls{"Add"});
    PKSDEVICE device = pnp_->ksDevice(pdo_);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device, log->lastDevice);
    EXPECT_EQ(device->PhysicalDeviceObject, pdo_);
    EXPECT_EQ(device->NextDeviceObject, pdo_);
    EXPECT_EQ(pdo_->AttachedDevice, device->FunctionalDeviceObject);
    EXPECT_EQ(KsGetDeviceForDeviceObject(device->FunctionalDeviceObject), device);
    EXPECT_EQ(KsGetDevice(device), device);
    EXPECT_FALSE(device->Started);
    EXPECT_EQ(device->DevicePowerState, PowerDeviceD0);
    EXPECT_EQ(device->SystemPowerState, PowerSystemWorking);
}

struct SequenceCase {
    const char* name;
    std::function<void(ks::PnpManager&, PDEVICE_OBJECT)> act;
    Calls expected;
    bool presentAfter;
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }


class PnpSequenceTest : public PnpManagerTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PnpSequenceTest, DrivesTheDispatchEntriesInWindowsOrder) {
    startDevice();
    takeCalls();
    GetParam().act(*pnp_, pdo_);
    EXPECT_EQ(takeCalls(), GetParam().expected);
    EXPECT_EQ(pnp_->present(pdo_), GetParam().presentAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PnpSequenceTest,
    ::testing::Values(
        SequenceCase{"Stop", [](auto& m, auto p) { EXPECT_EQ(m.stopDevice(p), STATUS_SUCCESS); },
                     {"QueryStop", "Stop"}, true},
        SequenceCase{"StopRefused",
                     [](auto& m, auto p) {
                         KsFixture::log->queryStopResult = STATUS_UNSUCCESSFUL;
                         EXPECT_EQ(m.stopDevice(p), STATUS_UNSUCCESSFUL);
                     },
                     {"QueryStop", "CancelStop"}, true},
        SequenceCase{"RemoveStopsARunningDeviceFirst",
                     [](auto& m, auto p) { EXPECT_EQ(m.removeDevice(p), STATUS_SUCCESS); },
                     {"QueryRemove", "Stop", "Remove"}, false},
        SequenceCase{"RemoveRefused",
                     [](auto& m, auto p) {
                         KsFixture::log->queryRemoveResult = STATUS_UNSUCCESSFUL;
                         EXPECT_EQ(m.removeDevice(p), STATUS_UNSUCCESSFUL);
                     },
                     {"QueryRemove", "CancelRemove"}, true},
        SequenceCase{"RemoveAfterStop",
                     [](auto& m, auto p) {
                         m.stopDevice(p);
                         m.removeDevice(p);
                     },
                     {"QueryStop", "Stop", "QueryRemove", "Remove"}, false},
        SequenceCase{"SurpriseRemovalThenRemoveWithoutStop", [](auto& m, auto p) { m.surpriseRemove(p); },
                     {"SurpriseRemoval", "Remove"}, false},
        SequenceCase{"SleepPowersTheDeviceDownBeforeTheBus",
                     [](auto& m, auto p) { EXPECT_EQ(m.sleep(p), STATUS_SUCCESS); },
                     {"QueryPower D0->D3 S0->S3 sleep", "SetPower D0->D3", "bus D3"}, true},
        SequenceCase{"SleepRefusedByQueryPower",
                     [](auto& m, auto p) {
                         KsFixture::log->queryPowerResult = STATUS_UNSUCCESSFUL;
                         EXPECT_EQ(m.sleep(p), STATUS_UNSUCCESSFUL);
                     },
                     {"QueryPower D0->D3 S0->S3 sleep"}, true},
        SequenceCase{"WakePowersTheBusUpFirst",
                     [](auto& m, auto p) {
                         m.sleep(p);
                         KsFixture::log->calls.clear();
                         EXPECT_EQ(m.wake(p), STATUS_SUCCESS);
                     },
                     {"bus D0", "SetPower D3->D0"}, true},
        SequenceCase{"Capabilities",
                     [](auto& m, auto p) {
                         DEVICE_CAPABILITIES caps{};
                         EXPECT_EQ(m.queryCapabilities(p, caps), STATUS_SUCCESS);
                         EXPECT_TRUE(caps.SurpriseRemovalOK);
                         EXPECT_EQ(caps.DeviceState[PowerSystemWorking], PowerDeviceD0);
                         EXPECT_EQ(caps.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
                     },
                     {"QueryCapabilities"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PnpManagerTest, StartRunsPostStartAndMarksTheDeviceStarted) {
    takeCalls();
    startDevice();
    EXPECT_EQ(takeCalls(), (Calls{"Start", "PostStart"}));
    EXPECT_TRUE(pnp_->ksDevice(pdo_)->Started);
}

TEST_F(PnpManagerTest, ASecondStartReachesTheDriverAsAlreadyStarted) {
    startDevice();
    startDevice();
    EXPECT_EQ(log->startedAtStart, (std::vector<bool>{false, true}));
    pnp_->stopDevice(pdo_);
    startDevice();
    EXPECT_EQ(log->startedAtStart.back(), false) << "a Start after Stop is a fresh start";
}

TEST_F(PnpManagerTest, PowerStatesFollowTheRequests) {
    startDevice();
    PKSDEVICE device = pnp_->ksDevice(pdo_);
    pnp_->sleep(pdo_);
    EXPECT_EQ(device->DevicePowerState, PowerDeviceD3);
    EXPECT_EQ(device->SystemPowerState, PowerSystemSleeping3);
    pnp_->wake(pdo_);
    EXPECT_EQ(device->DevicePowerState, PowerDeviceD0);
    EXPECT_EQ(device->SystemPowerState, PowerSystemWorking);
}

TEST_F(PnpManagerTest, AFailedStartIsFollowedByRemoval) {
    log->startResult = STATUS_INSUFFICIENT_RESOURCES;
    takeCalls();
    EXPECT_EQ(pnp_->start(pdo_, boardResources()), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(takeCalls(), (Calls{"Start", "Remove"}));
    EXPECT_FALSE(pnp_->present(pdo_));
}

TEST_F(PnpManagerTest, AFailedStartCanBeKeptForInspection) {
    log->startResult = STATUS_UNSUCCESSFUL;
    pnp_->setRemoveAfterFailedStart(false);
    EXPECT_EQ(pnp_->start(pdo_, boardResources()), STATUS_UNSUCCESSFUL);
    ASSERT_TRUE(pnp_->present(pdo_));
    EXPECT_FALSE(pnp_->ksDevice(pdo_)->Started);
}

TEST_F(PnpManagerTest, RequestsToARemovedDeviceReportNoSuchDevice) {
    startDevice();
    pnp_->removeDevice(pdo_);
    takeCalls();
    EXPECT_EQ(pnp_->stopDevice(pdo_), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(pnp_->start(pdo_, boardResources()), STATUS_NO_SUCH_DEVICE);
    EXPECT_TRUE(takeCalls().empty());
}

// What the driver receives as its translated list for each fault.
struct FaultCase {
    const char* name;
    ks::ResourceFault fault;
    bool listPresent;
    std::vector<UCHAR> types;  // descriptor types in order
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }


class ResourceFaultTest : public PnpManagerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ResourceFaultTest, StartHandsTheDriverTheFaultyList) {
    pnp_->setRemoveAfterFailedStart(false);
    pnp_->start(pdo_, boardResources(), GetParam().fault);
    ASSERT_EQ(log->translatedAtStart.size(), 1u);
    EXPECT_EQ(log->translatedAtStart[0] != nullptr, GetParam().listPresent);
    std::vector<UCHAR> types;
    for (const auto& d : log->translatedDescriptors[0]) {
        types.push_back(d.Type);
    }
    EXPECT_EQ(types, GetParam().types);
}

constexpr UCHAR P = CmResourceTypePort;
constexpr UCHAR I = CmResourceTypeInterrupt;
constexpr UCHAR M = CmResourceTypeMemory;

INSTANTIATE_TEST_SUITE_P(Faults, ResourceFaultTest,
                         ::testing::Values(FaultCase{"None", ks::ResourceFault::None, true, {P, P, P, P, I}},
                                           FaultCase{"NoList", ks::ResourceFault::NoResourceList, false, {}},
                                           FaultCase{"TooFew", ks::ResourceFault::TooFewDescriptors, true,
                                                     {P, P, P, I}},
                                           FaultCase{"TwoInterrupts", ks::ResourceFault::TwoInterrupts, true,
                                                     {P, P, P, P, I, I}},
                                           FaultCase{"MissingPortBlock", ks::ResourceFault::MissingPortBlock,
                                                     true, {P, P, P, M, I}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PnpManagerTest, TheTranslatedListCarriesTheHalVector) {
    pnp_->start(pdo_, boardResources());
    const auto& d = log->translatedDescriptors.at(0);
    ASSERT_EQ(d.size(), 5u);
    // Resource descriptors are packed to 4 bytes as on Windows: copy the 64-bit start out before
    // comparing rather than bind a reference to it.
    const LONGLONG firstPortStart = d[0].u.Port.Start.QuadPart;
    EXPECT_EQ(firstPortStart, 0xC000);
    EXPECT_EQ(d[0].u.Port.Length, 0x20u);
    EXPECT_EQ(d[3].u.Port.Length, 0x40u);
    EXPECT_EQ(d[4].u.Interrupt.Vector, 0x40u);
    EXPECT_EQ(d[4].u.Interrupt.Level, 4u);
    EXPECT_EQ(d[4].Flags, CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE);
    EXPECT_EQ(d[4].ShareDisposition, CmResourceShareShared);
}

}  // namespace
}  // namespace kstest
