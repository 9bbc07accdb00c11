// Device states and board objects across the Plug and Play and power requests.
#include "machine_fixture.h"

#include "core/adapter_group.h"
#include "ks/pnp_manager.h"
#include "nt/kernel.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;

// Sends Plug and Play and power requests to simulated boards and checks what the adapter reports
// after each. Most tests share a fixture with one booted Kestrel; the others build their own
// machine to vary the Windows release, to stop short of the first start, or to run five boards at
// once. The recurring evidence is the current and previous state, hardware readiness and the
// number of connected interrupts. A running board is ready and holds one interrupt, while a stop,
// sleep or surprise removal must take both away.
constexpr ULONG kAdded = 0;
// These numbers are compared directly with GetState() and PreviousState(), so each must equal the
// value the adapter uses for that state.
constexpr ULONG kStarted = 1;
constexpr ULONG kStopPending = 2;
constexpr ULONG kRemovePending = 3;
constexpr ULONG kStopped = 4;
constexpr ULONG kSurpriseRemoved = 5;
constexpr ULONG kRemoved = 6;
constexpr ULONG kPoweredDown = 7;

class Lifecycle : public testing::Test {
protected:
    // A fatal failure in SetUp() keeps GoogleTest from running the test body, so the tests may use
    // adapter_ without a null check.
    void SetUp() override
    {
        pc_ = Boot(BoardModel::Kestrel);
        pdo_ = pc_->board(0).pdo;
        adapter_ = pc_->adapter(0);
        ASSERT_NE(adapter_, nullptr);
    }

    ks::PnpManager& Pnp() { return pc_->pnpManager(); }

    std::unique_ptr<machine::Machine> pc_;
    // Both pointers are borrowed from the machine in pc_ and must not be used once it is gone.
    PDEVICE_OBJECT pdo_ = nullptr;
    CAdapter* adapter_ = nullptr;
};

TEST_F(Lifecycle, BootedBoardIsStartedAndReady)
{
    EXPECT_EQ(adapter_->GetState(), kStarted);
    EXPECT_EQ(adapter_->PreviousState(), kAdded);
    EXPECT_TRUE(adapter_->IsHardwareReady());
    EXPECT_TRUE(adapter_->Hardware()->IsRunning());
    EXPECT_EQ(adapter_->GetSampleRate(), 44100u);
    EXPECT_EQ(adapter_->GetRequestedBufferSize(), 256u);
    EXPECT_EQ(adapter_->GetActualBufferSize(), 256u);
    EXPECT_EQ(adapter_->PeriodFrames(), 256u);
    EXPECT_EQ(adapter_->WdmLevel(), 1u);  // the machine runs Windows XP
}

TEST_F(Lifecycle, HardwareIdIsTheDevicePropertyWithTwoExtraZeroBytes)
{
    const std::vector<std::u16string>& ids = pc_->board(0).hardwareIds;
    ASSERT_FALSE(ids.empty());
    // The property is a multi-string: each ID with its own terminator, then one more. An ID of 41
    // units therefore adds 84 bytes, and the whole list 2 bytes on top.
    ULONG propertyBytes = sizeof(WCHAR);  // the multi-string's final terminator
    for (const std::u16string& id : ids)
        propertyBytes += static_cast<ULONG>((id.size() + 1) * sizeof(WCHAR));

    ULONG bytes = 0;
    PWCHAR buffer = adapter_->GetHardwareId(&bytes);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bytes, propertyBytes + 2);
    // The conversion stops at the first terminator, so only the first ID of the multi-string is
    // compared.
    EXPECT_EQ(std::u16string(buffer), ids.front());
    // With a start position of 0, rfind() can match only at the beginning, which makes this a
    // prefix test. The revision digits stay open.
    EXPECT_EQ(std::u16string(buffer).rfind(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412&REV_", 0), 0u);
    // The last unit is the extra one behind the property; the unit before it is the multi-string's
    // final terminator.
    EXPECT_EQ(buffer[bytes / sizeof(WCHAR) - 1], 0);
    EXPECT_EQ(buffer[bytes / sizeof(WCHAR) - 2], 0);
}

TEST_F(Lifecycle, QueryCapabilitiesReportsSurpriseRemovalOk)
{
    ASSERT_TRUE(pc_->board(0).capabilities.has_value());
    EXPECT_EQ(pc_->board(0).capabilities->SurpriseRemovalOK, 1u);
}

TEST_F(Lifecycle, SecondStartOfAStartedDeviceKeepsItsBoardObject)
{
    CEnvy24Hardware* first = adapter_->Hardware();
    EXPECT_EQ(Pnp().start(pdo_, pc_->resources(0)), STATUS_SUCCESS);
    // The same address shows that the second start did not detect the board again. After a stop,
    // the next test expects a different object.
    EXPECT_EQ(adapter_->Hardware(), first);
    EXPECT_EQ(adapter_->GetState(), kStarted);
}

TEST_F(Lifecycle, StopThenStartDetectsAgainWithANewBoardObject)
{
    CEnvy24Hardware* first = adapter_->Hardware();
    ASSERT_EQ(Pnp().stopDevice(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->GetState(), kStopped);
    // The previous state is the pending stop and not kStarted, because stopDevice() passes through
    // kStopPending on its way.
    EXPECT_EQ(adapter_->PreviousState(), kStopPending);
    EXPECT_FALSE(adapter_->IsHardwareReady());
    EXPECT_EQ(adapter_->GetHardwareId(nullptr), nullptr);
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 0u);

    ASSERT_EQ(Pnp().start(pdo_, pc_->resources(0)), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->GetState(), kStarted);
    EXPECT_NE(adapter_->Hardware(), first);
    EXPECT_EQ(adapter_->Hardware()->ModelCode(), 0x12142C5Bu);
    EXPECT_TRUE(adapter_->IsHardwareReady());
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 1u);
}

TEST_F(Lifecycle, CancelStopRestoresTheStateBeforeTheQuery)
{
    ASSERT_EQ(Pnp().queryStop(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->GetState(), kStopPending);
    Pnp().cancelStop(pdo_);
    EXPECT_EQ(adapter_->GetState(), kStarted);
    // A second cancel finds no pending stop and changes nothing.
    Pnp().cancelStop(pdo_);
    EXPECT_EQ(adapter_->GetState(), kStarted);
    // Had the second cancel made a transition, even from started to started, the previous state
    // would now read kStarted.
    EXPECT_EQ(adapter_->PreviousState(), kStopPending);
}

TEST_F(Lifecycle, SurpriseRemovalStopsTheHardware)
{
    Pnp().surpriseRemoval(pdo_);
    EXPECT_EQ(adapter_->GetState(), kSurpriseRemoved);
    EXPECT_FALSE(adapter_->IsHardwareReady());
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 0u);
}

TEST_F(Lifecycle, RemoveWaitsForTheRemoveLockAndRefusesLaterHolders)
{
    // The removal of the driver's own dispatch, called directly so the adapter can be looked at
    // before KS destroys it; the machine's removal afterwards finds the lock already released.
    ASSERT_EQ(Pnp().stopDevice(pdo_), STATUS_SUCCESS);
    adapter_->Remove(nullptr);
    EXPECT_EQ(adapter_->GetState(), kRemoved);
    // Once Remove() has run, the lock takes no new holder; code that asks for it must be ready for
    // false.
    EXPECT_FALSE(adapter_->AcquireRemoveLock());
}

TEST_F(Lifecycle, SleepPowersDownAndWakeStartsAgain)
{
    ASSERT_TRUE(NT_SUCCESS(pc_->pnp(machine::PnpAction::Sleep, 0)));
    EXPECT_EQ(adapter_->GetState(), kPoweredDown);
    EXPECT_FALSE(adapter_->IsHardwareReady());
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 0u);

    ASSERT_TRUE(NT_SUCCESS(pc_->pnp(machine::PnpAction::Wake, 0)));
    EXPECT_EQ(adapter_->GetState(), kStarted);
    // Waking leads directly from kPoweredDown to kStarted, without passing through kStopped or
    // kAdded.
    EXPECT_EQ(adapter_->PreviousState(), kPoweredDown);
    EXPECT_TRUE(adapter_->IsHardwareReady());
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 1u);
}

TEST_F(Lifecycle, PowerChangeBetweenTwoLowStatesDoesNothing)
{
    ASSERT_TRUE(NT_SUCCESS(pc_->pnp(machine::PnpAction::Sleep, 0)));
    ASSERT_EQ(adapter_->GetState(), kPoweredDown);
    // Read after the sleep, so that a second power-down transition would show up below as a
    // previous state of kPoweredDown.
    const ULONG previous = adapter_->PreviousState();

    EXPECT_TRUE(NT_SUCCESS(Pnp().setDevicePower(pdo_, PowerDeviceD2)));
    EXPECT_EQ(adapter_->GetState(), kPoweredDown);
    EXPECT_EQ(adapter_->PreviousState(), previous);
    EXPECT_FALSE(adapter_->IsHardwareReady());
    EXPECT_EQ(pc_->kernel().connectedInterruptCount(), 0u);
}

TEST(WdmLevel, FollowsTheWindowsReleaseTheKernelReports)
{
    // The release is part of the configuration, so each pass needs a machine of its own.
    for (const auto& [os, level] : {std::pair{machine::OsLevel::WindowsXp, 1u},
                                    std::pair{machine::OsLevel::WindowsVista, 0u}}) {
        machine::Machine pc(ConfigFor({Board(BoardModel::Kestrel)}, os));
        ASSERT_TRUE(NT_SUCCESS(pc.boot()));
        ASSERT_NE(pc.adapter(0), nullptr);
        EXPECT_EQ(pc.adapter(0)->WdmLevel(), level);
    }
}

TEST(LifecycleBeforeStart, CancelRemoveAfterQueryRemoveGivesStartedEvenIfNeverStarted)
{
    machine::Machine pc(ConfigFor({Board(BoardModel::Kestrel)}));
    pc.powerOn();
    ASSERT_TRUE(NT_SUCCESS(pc.loadDriver()));
    PDEVICE_OBJECT pdo = pc.board(0).pdo;
    ASSERT_TRUE(NT_SUCCESS(pc.pnpManager().addDevice(pdo)));
    auto* adapter = static_cast<CAdapter*>(pc.pnpManager().ksDevice(pdo)->Context);
    EXPECT_EQ(adapter->GetState(), kAdded);
    EXPECT_EQ(adapter->Hardware(), nullptr);

    ASSERT_EQ(pc.pnpManager().queryRemove(pdo), STATUS_SUCCESS);
    EXPECT_EQ(adapter->GetState(), kRemovePending);
    pc.pnpManager().cancelRemove(pdo);
    // cancelRemove() gives kStarted outright, although the device was in kAdded before the query.
    // cancelStop() instead goes back to the state before its query. A state of kStarted is
    // therefore no proof that a start has run.
    EXPECT_EQ(adapter->GetState(), kStarted);
    EXPECT_EQ(adapter->PreviousState(), kRemovePending);
}

TEST(AdapterGroup, FifthBoardStartsWithoutAnEntryAndTakesOneFreedByAStop)
{
    std::vector<machine::BoardSlot> boards(5, Board(BoardModel::Kestrel));
    auto pc = Boot(boards);
    std::vector<CAdapter*> adapters;
    for (std::size_t i = 0; i < 5; ++i) {
        adapters.push_back(pc->adapter(i));
        ASSERT_NE(adapters.back(), nullptr);
        EXPECT_EQ(adapters.back()->GetState(), kStarted) << "board " << i;
    }
    // The lock lasts as long as the `group` object, here until the lambda returns. The braces
    // around the Count() check below likewise release it before the Plug and Play calls.
    auto inGroup = [](CAdapter* adapter) {
        kestrel::AdapterGroupLock group;
        for (ULONG i = 0; i < kestrel::kAdapterGroupSize; ++i) {
            if (group.Entry(i) == adapter)
                return true;
        }
        return false;
    };
    {
        kestrel::AdapterGroupLock group;
        EXPECT_EQ(group.Count(), 4u);
    }
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(inGroup(adapters[i])) << "board " << i;
    EXPECT_FALSE(inGroup(adapters[4]));

    // A stopped board leaves the group; the fifth board, restarted, takes the free entry.
    ASSERT_EQ(pc->pnpManager().stopDevice(pc->board(0).pdo), STATUS_SUCCESS);
    EXPECT_FALSE(inGroup(adapters[0]));
    // A free entry is taken during a start, and starting a started device changes nothing. The
    // fifth board must therefore be stopped first, and only after board 0 has given up its entry.
    ASSERT_EQ(pc->pnpManager().stopDevice(pc->board(4).pdo), STATUS_SUCCESS);
    ASSERT_EQ(pc->pnpManager().start(pc->board(4).pdo, pc->resources(4)), STATUS_SUCCESS);
    EXPECT_TRUE(inGroup(adapters[4]));
    kestrel::AdapterGroupLock group;
    // Board 0 has left and board 4 has joined boards 1 to 3, so the group is full again.
    EXPECT_EQ(group.Count(), 4u);
}

}  // namespace
}  // namespace driver_core_test
