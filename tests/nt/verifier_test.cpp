// The verifier reports broken kernel rules and stays quiet for correct code.
#include <gtest/gtest.h>

#include "nt_rig.h"

namespace nt::testing {
namespace {

constexpr ULONG kDriverTag = 'kvrO';  // shows as "Orvk"

class VerifierTest : public KernelTest {
protected:
    ScopedFindingCapture findings;
};

TEST_F(VerifierTest, WaitWithTimeoutAtDispatchLevelIsReported)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER timeout = relative(sim::kNanosPerMilli);
    NTSTATUS status = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
    KeLowerIrql(old);

    EXPECT_EQ(status, STATUS_TIMEOUT);
    ASSERT_EQ(findings.count(FindingKind::IrqlViolation), 1u);
    EXPECT_NE(findings.findings()[0].text.find("KeWaitForSingleObject"), std::string::npos);
}

TEST_F(VerifierTest, CorrectWaitsAndPoolUseReportNothing)
{
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, TRUE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER poll{};
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 64, kDriverTag);
    ExFreePoolWithTag(block, kDriverTag);
    KeLowerIrql(old);
    LARGE_INTEGER timeout = relative(sim::kNanosPerMilli);
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);

    EXPECT_TRUE(findings.findings().empty());
}

NTSTATUS leakingEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    ExAllocatePoolWithTag(NonPagedPool, 100, kDriverTag);
    ExAllocatePoolWithTag(PagedPool, 28, kDriverTag);
    return STATUS_SUCCESS;
}

PVOID tidyBlock;
void tidyUnload(PDRIVER_OBJECT)
{
    ExFreePoolWithTag(tidyBlock, kDriverTag);
}
NTSTATUS tidyEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    tidyBlock = ExAllocatePoolWithTag(NonPagedPool, 100, kDriverTag);
    driver->DriverUnload = tidyUnload;
    return STATUS_SUCCESS;
}

TEST_F(VerifierTest, UnloadReportsLeakedPoolPerTag)
{
    ASSERT_EQ(kernel.loadDriver(leakingEntry, u"leaky"), STATUS_SUCCESS);
    EXPECT_EQ(kernel.poolUsage(kDriverTag).blocks, 2u);
    kernel.unloadDriver();

    auto reported = findings.findings();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, FindingKind::PoolLeak);
    EXPECT_NE(reported[0].text.find("2 pool block(s) of 128 bytes with tag 'Orvk'"), std::string::npos)
        << reported[0].text;
}

TEST_F(VerifierTest, UnloadOfATidyDriverReportsNothing)
{
    ASSERT_EQ(kernel.loadDriver(tidyEntry, u"tidy"), STATUS_SUCCESS);
    kernel.unloadDriver();
    EXPECT_TRUE(findings.findings().empty());
    EXPECT_EQ(kernel.outstandingPoolBlocks(), 0u);
}

TEST_F(VerifierTest, PoolFreeMistakesAreReported)
{
    PVOID twice = ExAllocatePoolWithTag(NonPagedPool, 8, kDriverTag);
    ExFreePoolWithTag(twice, kDriverTag);
    ExFreePoolWithTag(twice, kDriverTag);
    EXPECT_EQ(findings.count(FindingKind::DoubleFree), 1u);

    PVOID wrongTag = ExAllocatePoolWithTag(NonPagedPool, 8, kDriverTag);
    ExFreePoolWithTag(wrongTag, 'gaTx');
    EXPECT_EQ(findings.count(FindingKind::PoolTagMismatch), 1u);

    int onStack = 0;
    ExFreePool(&onStack);
    EXPECT_EQ(findings.count(FindingKind::BadPointer), 1u);
}

TEST_F(VerifierTest, PagedPoolAndRegistryAboveTheirLevelsAreReported)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    PVOID paged = ExAllocatePoolWithTag(PagedPool, 8, kDriverTag);
    HANDLE key = nullptr;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Registry\\Machine\\SOFTWARE");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    NTSTATUS status = ZwOpenKey(&key, KEY_READ, &attributes);
    KeLowerIrql(old);
    ExFreePoolWithTag(paged, kDriverTag);

    EXPECT_FALSE(NT_SUCCESS(status));
    EXPECT_EQ(findings.count(FindingKind::IrqlViolation), 2u);
}

TEST_F(VerifierTest, SpinLockOrderInversionIsReportedOnce)
{
    KSPIN_LOCK a, b;
    KeInitializeSpinLock(&a);
    KeInitializeSpinLock(&b);
    auto takeInOrder = [](PKSPIN_LOCK first, PKSPIN_LOCK second) {
        KIRQL irql;
        KeAcquireSpinLock(first, &irql);
        KeAcquireSpinLockAtDpcLevel(second);
        KeReleaseSpinLockFromDpcLevel(second);
        KeReleaseSpinLock(first, irql);
    };
    takeInOrder(&a, &b);
    takeInOrder(&a, &b);
    EXPECT_TRUE(findings.findings().empty());
    takeInOrder(&b, &a);
    takeInOrder(&b, &a);
    EXPECT_EQ(findings.count(FindingKind::SpinLockOrder), 1u);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(VerifierTest, SpinLockAboveDispatchAndIrqlLoweringUpwardAreReported)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL + 5, &old);
    KIRQL lockIrql;
    KeAcquireSpinLock(&lock, &lockIrql);
    KeReleaseSpinLock(&lock, lockIrql);
    EXPECT_EQ(findings.count(FindingKind::SpinLockMisuse), 1u);

    KeLowerIrql(DISPATCH_LEVEL + 6);
    EXPECT_EQ(findings.count(FindingKind::IrqlViolation), 1u);
    KeLowerIrql(old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

IO_REMOVE_LOCK heldLock;
NTSTATUS holdingEntry(PDRIVER_OBJECT, PUNICODE_STRING)
{
    IoInitializeRemoveLock(&heldLock, 'lrkH', 0, 1000);
    return IoAcquireRemoveLock(&heldLock, nullptr);
}

TEST_F(VerifierTest, RemoveLockStillHeldAtUnloadIsReported)
{
    ASSERT_EQ(kernel.loadDriver(holdingEntry, u"holder"), STATUS_SUCCESS);
    kernel.unloadDriver();
    ASSERT_EQ(findings.count(FindingKind::RemoveLockHeld), 1u);
    EXPECT_NE(findings.findings()[0].text.find("1 holder(s)"), std::string::npos);
}

TEST_F(VerifierTest, InjectedPoolFailureReturnsNullOnce)
{
    kernel.failPoolAllocations(1, 1);
    PVOID first = ExAllocatePoolWithTag(NonPagedPool, 8, kDriverTag);
    PVOID second = ExAllocatePoolWithTag(NonPagedPool, 8, kDriverTag);
    PVOID third = ExAllocatePoolWithTag(NonPagedPool, 8, kDriverTag);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    ExFreePoolWithTag(first, kDriverTag);
    ExFreePoolWithTag(third, kDriverTag);
    EXPECT_TRUE(findings.findings().empty());
}

TEST_F(VerifierTest, FreeingMemoryWithAnArmedTimerIsReportedAndTheTimerDies)
{
    struct Holder {
        KTIMER timer;
        KDPC dpc;
    };
    static int fired = 0;
    auto holder = static_cast<Holder*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Holder), kDriverTag));
    KeInitializeTimer(&holder->timer);
    KeInitializeDpc(&holder->dpc, [](PKDPC, PVOID, PVOID, PVOID) { ++fired; }, nullptr);
    KeSetTimer(&holder->timer, relative(sim::kNanosPerMilli), &holder->dpc);
    ExFreePoolWithTag(holder, kDriverTag);
    clock.advanceBy(2 * sim::kNanosPerMilli);

    EXPECT_EQ(findings.count(FindingKind::ActiveObjectFreed), 1u);
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace nt::testing
