// Events, mutexes, waits with virtual timeouts, remove locks and work items.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "nt_rig.h"

namespace nt::testing {
namespace {

using SyncTest = KernelTest;

TEST_F(SyncTest, SetEventReturnsPreviousStateAndSynchronizationEventsResetOnWait)
{
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 1);
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 0);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);

    KEVENT notification;
    KeInitializeEvent(&notification, NotificationEvent, TRUE);
    EXPECT_EQ(KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeResetEvent(&notification), 1);
    EXPECT_EQ(KeReadStateEvent(&notification), 0);
}

TEST_F(SyncTest, TimeoutExpiresOnTheVirtualClock)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = relative(5 * sim::kNanosPerMilli);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(clock.now(), 5'000'000u);
}

TEST_F(SyncTest, WaitEndsAtTheClockEventThatSignals)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    clock.scheduleAt(3'000'000, [&] { KeSetEvent(&event, IO_NO_INCREMENT, FALSE); });
    LARGE_INTEGER timeout = relative(10 * sim::kNanosPerMilli);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
    EXPECT_EQ(clock.now(), 3'000'000u);
}

TEST_F(SyncTest, WaitAnyReportsTheSignalledIndexAndWaitAllNeedsEvery)
{
    KEVENT first, second;
    KeInitializeEvent(&first, NotificationEvent, FALSE);
    KeInitializeEvent(&second, NotificationEvent, TRUE);
    PVOID objects[] = {&first, &second};
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_WAIT_0 + 1);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_TIMEOUT);
    KeSetEvent(&first, IO_NO_INCREMENT, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(2, objects, WaitAll, Executive, KernelMode, FALSE, &poll, nullptr),
              STATUS_SUCCESS);
}

TEST_F(SyncTest, MutexIsRecursiveForItsOwnerAndExcludesOthers)
{
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateMutex(&mutex), -1);

    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        otherGotIt = true;
        KeReleaseMutex(&mutex, FALSE);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), -1);
    EXPECT_FALSE(otherGotIt.load()) << "one release of two acquisitions keeps the mutex";
    EXPECT_EQ(KeReleaseMutex(&mutex, FALSE), 0);
    other.join();
    EXPECT_TRUE(otherGotIt.load());
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(SyncTest, ReleasingAMutexOwnedByNoOneIsReported)
{
    ScopedFindingCapture findings;
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    KeReleaseMutex(&mutex, FALSE);
    EXPECT_EQ(findings.count(FindingKind::MutexMisuse), 1u);
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST_F(SyncTest, RemoveLockWaitReturnsOnlyAfterTheLastReleaseAndLaterAcquiresAreRefused)
{
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 'lrkH', 0, 1000);
    int removeTag, ioTag;
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &ioTag), STATUS_SUCCESS);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &removeTag), STATUS_SUCCESS);

    std::atomic<bool> waitReturned{false};
    std::thread remover([&] {
        IoReleaseRemoveLockAndWait(&lock, &removeTag);
        waitReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waitReturned.load());
    int lateTag;
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &lateTag), STATUS_DELETE_PENDING);
    EXPECT_FALSE(waitReturned.load());

    IoReleaseRemoveLock(&lock, &ioTag);
    remover.join();
    EXPECT_TRUE(waitReturned.load());
    EXPECT_EQ(lock.Common.IoCount, 0);
}

TEST_F(SyncTest, RemoveLockImbalanceIsReported)
{
    ScopedFindingCapture findings;
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 'lrkH', 0, 2);
    int tag;
    IoReleaseRemoveLock(&lock, &tag);
    EXPECT_EQ(findings.count(FindingKind::RemoveLockImbalance), 1u);
    EXPECT_EQ(lock.Common.IoCount, 1) << "an unbalanced release changes nothing";

    int tags[3];
    for (int& t : tags)
        IoAcquireRemoveLock(&lock, &t);
    EXPECT_EQ(findings.count(FindingKind::RemoveLockImbalance), 2u) << "third holder passes the high-water mark of 2";
    for (int& t : tags)
        IoReleaseRemoveLock(&lock, &t);
}

struct WorkRecord {
    std::atomic<int> runs{0};
    KIRQL irql = HIGH_LEVEL;
    std::thread::id thread;
    PIO_WORKITEM item = nullptr;
};

void workRoutine(PDEVICE_OBJECT, PVOID context)
{
    auto record = static_cast<WorkRecord*>(context);
    record->irql = KeGetCurrentIrql();
    record->thread = std::this_thread::get_id();
    IoFreeWorkItem(record->item);  // an item may free itself from its routine
    ++record->runs;
}

NTSTATUS emptyEntry(PDRIVER_OBJECT, PUNICODE_STRING)
{
    return STATUS_SUCCESS;
}

TEST_F(SyncTest, WorkItemQueuedAtDispatchRunsAtPassiveOnAWorkerThread)
{
    PDRIVER_OBJECT driver;
    ASSERT_EQ(kernel.loadDriver(emptyEntry, u"work", &driver), STATUS_SUCCESS);
    PDEVICE_OBJECT device;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &device), STATUS_SUCCESS);

    WorkRecord record;
    record.item = IoAllocateWorkItem(device);
    ASSERT_NE(record.item, nullptr);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoQueueWorkItem(record.item, workRoutine, DelayedWorkQueue, &record);
    KeLowerIrql(old);
    kernel.waitIdle();

    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.irql, PASSIVE_LEVEL);
    EXPECT_NE(record.thread, std::this_thread::get_id());
    IoDeleteDevice(device);
    kernel.unloadDriver();
}

TEST_F(SyncTest, PacedClockEndsTimeoutsAndRunsTimerDpcsOnThePacingThread)
{
    struct Fired {
        KEVENT event;
        std::thread::id thread;
    } fired;
    KeInitializeEvent(&fired.event, NotificationEvent, FALSE);
    KTIMER timer;
    KDPC dpc;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, [](PKDPC, PVOID context, PVOID, PVOID) {
        auto f = static_cast<Fired*>(context);
        f->thread = std::this_thread::get_id();
        KeSetEvent(&f->event, IO_NO_INCREMENT, FALSE);
    }, &fired);
    clock.setMode(sim::Clock::Mode::Paced, 100.0);
    KeSetTimer(&timer, relative(20 * sim::kNanosPerMilli), &dpc);
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    LARGE_INTEGER timeout = relative(5 * sim::kNanosPerMilli);
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_GE(clock.now(), 5'000'000u);
    EXPECT_EQ(KeWaitForSingleObject(&fired.event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    clock.setMode(sim::Clock::Mode::Stepped);
    EXPECT_NE(fired.thread, std::this_thread::get_id());
    EXPECT_GE(clock.now(), 20'000'000u);
}

struct TimedWaiter {
    WORK_QUEUE_ITEM item;
    KEVENT event;
    sim::Clock* clock;
    NTSTATUS result = STATUS_PENDING;
    sim::Nanos finishedAt = 0;
};

TEST_F(SyncTest, WorkItemWaitingWithATimeoutStepsTheClockAndWaitIdleWaitsForIt)
{
    TimedWaiter waiter;
    waiter.clock = &clock;
    KeInitializeEvent(&waiter.event, NotificationEvent, FALSE);
    ExInitializeWorkItem(&waiter.item, [](PVOID context) {
        auto w = static_cast<TimedWaiter*>(context);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -100'000;  // 10 ms
        w->result = KeWaitForSingleObject(&w->event, Executive, KernelMode, FALSE, &timeout);
        w->finishedAt = w->clock->now();
    }, &waiter);
    ExQueueWorkItem(&waiter.item, DelayedWorkQueue);
    kernel.waitIdle();
    EXPECT_EQ(waiter.result, STATUS_TIMEOUT);
    EXPECT_EQ(waiter.finishedAt, 10'000'000u);
}

}  // namespace
}  // namespace nt::testing
