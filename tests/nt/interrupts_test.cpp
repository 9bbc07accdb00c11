// Interrupt delivery: a line raised by a clock event runs the connected service routine
// at its IRQL on the advancing thread, and the DPC it queues at DISPATCH_LEVEL.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nt_rig.h"

namespace nt::testing {
namespace {

constexpr ULONG kVector = 0x3B;
constexpr unsigned kIrq = 11;
constexpr KIRQL kDeviceIrql = 16;

// A device model stand-in: holds its line asserted until the routine acknowledges it.
struct FakeDevice {
    sim::InterruptLine* line;
    sim::Clock* clock;
    int acknowledgementsNeeded = 1;  // calls before the device drops its line
    bool claims = true;
    std::vector<KIRQL> isrIrqls;
    std::vector<sim::Nanos> isrTimes;
    std::vector<KIRQL> dpcIrqls;
    std::vector<sim::Nanos> dpcTimes;
    KDPC dpc;
};

BOOLEAN serviceRoutine(PKINTERRUPT, PVOID context)
{
    auto device = static_cast<FakeDevice*>(context);
    device->isrIrqls.push_back(KeGetCurrentIrql());
    device->isrTimes.push_back(device->clock->now());
    if (!device->claims)
        return FALSE;
    if (--device->acknowledgementsNeeded <= 0)
        device->line->deassert(device);
    KeInsertQueueDpc(&device->dpc, nullptr, nullptr);
    return TRUE;
}

void deferredRoutine(PKDPC, PVOID context, PVOID, PVOID)
{
    auto device = static_cast<FakeDevice*>(context);
    device->dpcIrqls.push_back(KeGetCurrentIrql());
    device->dpcTimes.push_back(device->clock->now());
}

class InterruptTest : public KernelTest {
protected:
    InterruptTest() { kernel.mapInterruptVector(kVector, kIrq, kDeviceIrql); }

    void prepare(FakeDevice& device)
    {
        device.line = &interrupts.line(kIrq);
        device.clock = &clock;
        KeInitializeDpc(&device.dpc, deferredRoutine, &device);
    }

    NTSTATUS connect(FakeDevice& device, PKINTERRUPT* object, BOOLEAN shared = TRUE)
    {
        return IoConnectInterrupt(object, serviceRoutine, &device, nullptr, kVector, kDeviceIrql, kDeviceIrql,
                                  LevelSensitive, shared, 1, FALSE);
    }

    void raiseAt(FakeDevice& device, sim::Nanos when)
    {
        clock.scheduleAt(when, [&device] { device.line->assert_(&device); });
    }
};

TEST_F(InterruptTest, ScheduledLineRunsTheRoutineAtDeviceIrqlAndItsDpcAtDispatch)
{
    FakeDevice device;
    prepare(device);
    PKINTERRUPT object;
    ASSERT_EQ(connect(device, &object), STATUS_SUCCESS);
    raiseAt(device, 2'000'000);

    clock.advanceTo(1'999'999);
    EXPECT_TRUE(device.isrIrqls.empty());
    clock.advanceTo(2'000'000);
    EXPECT_EQ(device.isrIrqls, std::vector<KIRQL>{kDeviceIrql});
    EXPECT_EQ(device.isrTimes, std::vector<sim::Nanos>{2'000'000});
    EXPECT_EQ(device.dpcIrqls, std::vector<KIRQL>{DISPATCH_LEVEL});
    EXPECT_EQ(device.dpcTimes, std::vector<sim::Nanos>{2'000'000});
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    IoDisconnectInterrupt(object);
}

TEST_F(InterruptTest, LineStillAssertedAfterAClaimIsDeliveredAgain)
{
    FakeDevice device;
    prepare(device);
    device.acknowledgementsNeeded = 3;
    PKINTERRUPT object;
    ASSERT_EQ(connect(device, &object), STATUS_SUCCESS);
    raiseAt(device, 1'000);
    clock.advanceTo(1'000);
    EXPECT_EQ(device.isrIrqls.size(), 3u);
    EXPECT_EQ(device.dpcIrqls.size(), 1u) << "the DPC stays queued once until the IRQL drops";
    IoDisconnectInterrupt(object);
}

TEST_F(InterruptTest, SharedLineCallsEachRoutineUntilOneClaims)
{
    FakeDevice quiet, busy;
    prepare(quiet);
    prepare(busy);
    quiet.claims = false;
    PKINTERRUPT first, second;
    ASSERT_EQ(connect(quiet, &first), STATUS_SUCCESS);
    ASSERT_EQ(connect(busy, &second), STATUS_SUCCESS);
    raiseAt(busy, 500);
    clock.advanceTo(500);
    EXPECT_EQ(quiet.isrIrqls.size(), 1u);
    EXPECT_EQ(busy.isrIrqls.size(), 1u);
    EXPECT_EQ(busy.dpcIrqls.size(), 1u);
    IoDisconnectInterrupt(first);
    IoDisconnectInterrupt(second);
}

TEST_F(InterruptTest, InterruptMaskedByTheProcessorIrqlWaitsUntilItDrops)
{
    FakeDevice device;
    prepare(device);
    PKINTERRUPT object;
    ASSERT_EQ(connect(device, &object), STATUS_SUCCESS);
    KIRQL old;
    KeRaiseIrql(kDeviceIrql, &old);
    raiseAt(device, 100);
    clock.advanceTo(100);
    EXPECT_TRUE(device.isrIrqls.empty());
    KeLowerIrql(old);
    EXPECT_EQ(device.isrIrqls.size(), 1u);
    EXPECT_EQ(device.dpcIrqls.size(), 1u);
    IoDisconnectInterrupt(object);
}

TEST_F(InterruptTest, ConnectRefusesUnknownVectorsAndUnsharedConflicts)
{
    FakeDevice device;
    prepare(device);
    PKINTERRUPT object = nullptr;
    EXPECT_EQ(IoConnectInterrupt(&object, serviceRoutine, &device, nullptr, 0x99, kDeviceIrql, kDeviceIrql,
                                 LevelSensitive, TRUE, 1, FALSE),
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(connect(device, &object, FALSE), STATUS_SUCCESS);
    PKINTERRUPT second = nullptr;
    EXPECT_EQ(connect(device, &second, TRUE), STATUS_INVALID_PARAMETER);
    IoDisconnectInterrupt(object);
    EXPECT_EQ(kernel.connectedInterruptCount(), 0u);
}

TEST_F(InterruptTest, AllocationInsideTheServiceRoutineIsAStreamingPathFinding)
{
    ScopedFindingCapture findings;
    struct Context {
        FakeDevice device;
    } context;
    prepare(context.device);
    PKINTERRUPT object;
    auto allocatingRoutine = [](PKINTERRUPT, PVOID c) -> BOOLEAN {
        auto device = static_cast<FakeDevice*>(c);
        ExFreePool(ExAllocatePoolWithTag(NonPagedPool, 16, 'kvrO'));
        device->line->deassert(device);
        return TRUE;
    };
    ASSERT_EQ(IoConnectInterrupt(&object, allocatingRoutine, &context.device, nullptr, kVector, kDeviceIrql,
                                 kDeviceIrql, LevelSensitive, TRUE, 1, FALSE),
              STATUS_SUCCESS);
    raiseAt(context.device, 10);
    clock.advanceTo(10);
    EXPECT_EQ(findings.count(FindingKind::StreamingPathViolation), 1u);
    IoDisconnectInterrupt(object);
}

TEST_F(InterruptTest, InterruptArrivingWhileAnotherProcessorHoldsTheLockRunsThereAfterRelease)
{
    FakeDevice device;
    prepare(device);
    PKINTERRUPT object;
    ASSERT_EQ(connect(device, &object), STATUS_SUCCESS);
    std::atomic<int> phase{0};
    std::thread holder([&] {
        KIRQL old = KeAcquireInterruptSpinLock(object);
        phase = 1;
        while (phase.load() != 2)
            std::this_thread::yield();
        KeReleaseInterruptSpinLock(object, old);
    });
    while (phase.load() != 1)
        std::this_thread::yield();
    raiseAt(device, 100);
    clock.advanceTo(100);  // must not wait for the holder: the interrupt is handed to it
    EXPECT_TRUE(device.isrIrqls.empty());
    phase = 2;
    holder.join();
    EXPECT_EQ(device.isrIrqls, std::vector<KIRQL>{kDeviceIrql});
    EXPECT_EQ(device.dpcIrqls.size(), 1u);
    IoDisconnectInterrupt(object);
}

BOOLEAN readCounter(PVOID context)
{
    auto irql = static_cast<KIRQL*>(context);
    *irql = KeGetCurrentIrql();
    return TRUE;
}

TEST_F(InterruptTest, SynchronizeExecutionRunsAtTheSynchronizeIrql)
{
    FakeDevice device;
    prepare(device);
    PKINTERRUPT object;
    ASSERT_EQ(connect(device, &object), STATUS_SUCCESS);
    KIRQL seen = 0;
    EXPECT_TRUE(KeSynchronizeExecution(object, readCounter, &seen));
    EXPECT_EQ(seen, kDeviceIrql);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    IoDisconnectInterrupt(object);
}

}  // namespace
}  // namespace nt::testing
