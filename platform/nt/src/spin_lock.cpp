// Spin locks. A lock word holds the owning processor, so recursion and releases by
// a processor that does not own the lock are caught.
#include "spin_lock.h"

#include <algorithm>
#include <thread>

#include "processor.h"
#include "spin_lock_order.h"
#include "verifier_checks.h"

namespace nt::detail {
namespace {

// Implements spin locks on a single word that is 0 when free and otherwise the address of the
// owning Processor. The raw functions claim and clear that word with atomic operations and keep
// each processor's list of held locks in step with it; the public routines add the IRQL rules
// around them. An acquire raises IRQL before taking the lock, and a release gives up the lock
// before lowering it. The queued variants use the same word and carry the lock and old IRQL in a
// caller's handle.
ULONG_PTR ownerWord(Processor& processor)
{
    return reinterpret_cast<ULONG_PTR>(&processor);
}

}  // namespace

bool acquireSpinLockRaw(PKSPIN_LOCK lock, const char* routine)
{
    Processor& processor = currentProcessor();
    ULONG_PTR self = ownerWord(processor);
    // Only this processor can have stored its own address, so a match means recursion. Spinning
    // would never end, so the call reports it and returns false.
    if (__atomic_load_n(lock, __ATOMIC_ACQUIRE) == self) {
        Verifier::report(FindingKind::SpinLockMisuse,
                         std::string(routine) + ": spin lock " + hexPointer(lock) + " is already held by this processor");
        return false;
    }
    // Recorded before the wait, so the attempt is noted even if the lock never becomes free.
    recordSpinLockOrder(lock);
    for (unsigned spins = 0;; ++spins) {
        // Reset on each pass, because a failed exchange overwrites expected with the current
        // owner.
        ULONG_PTR expected = 0;
        if (__atomic_compare_exchange_n(lock, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        // The first 65 failed attempts retry at once; later ones give up the time slice so that
        // the owner's thread can run.
        if (spins > 64)
            std::this_thread::yield();
    }
    processor.heldSpinLocks.push_back(lock);
    return true;
}

bool tryAcquireSpinLockRaw(PKSPIN_LOCK lock)
{
    Processor& processor = currentProcessor();
    ULONG_PTR expected = 0;
    if (!__atomic_compare_exchange_n(lock, &expected, ownerWord(processor), false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED))
        return false;
    // A failed try does not wait, so the order is recorded only once the lock is taken. A lock
    // this processor already holds also just gives false, with no finding.
    recordSpinLockOrder(lock);
    processor.heldSpinLocks.push_back(lock);
    return true;
}

void releaseSpinLockRaw(PKSPIN_LOCK lock, const char* routine)
{
    Processor& processor = currentProcessor();
    if (__atomic_load_n(lock, __ATOMIC_RELAXED) != ownerWord(processor)) {
        Verifier::report(FindingKind::SpinLockMisuse,
                         std::string(routine) + ": spin lock " + hexPointer(lock) + " is not held by this processor");
        return;
    }
    auto& held = processor.heldSpinLocks;
    // Searches from the newest entry, as locks are usually released in reverse order. The erase
    // needs a forward iterator, and the base of the next reverse position refers to the same
    // element.
    auto it = std::find(held.rbegin(), held.rend(), lock);
    if (it != held.rend())
        held.erase(std::next(it).base());
    // Comes last because another processor may own the lock from here on. Release order makes
    // writes done under the lock visible to the next acquirer.
    __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

}  // namespace nt::detail

using namespace nt::detail;

void KeInitializeSpinLock(PKSPIN_LOCK spinLock)
{
    *spinLock = 0;
    forgetSpinLocksIn(reinterpret_cast<std::uintptr_t>(spinLock), sizeof(KSPIN_LOCK));
}

void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql)
{
    *oldIrql = KeAcquireSpinLockRaiseToDpc(spinLock);
}

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK spinLock)
{
    Processor& processor = currentProcessor();
    KIRQL old = processor.irql;
    // Setting DISPATCH_LEVEL here would lower the IRQL, so the misuse is reported, the lock is
    // attempted at the current level, and that level is returned.
    if (old > DISPATCH_LEVEL) {
        nt::Verifier::report(nt::FindingKind::SpinLockMisuse,
                             "KeAcquireSpinLock at IRQL " + std::to_string(old) + ", above DISPATCH_LEVEL");
        acquireSpinLockRaw(spinLock, "KeAcquireSpinLock");
        return old;
    }
    // Raised first, so the lock is not held below DISPATCH_LEVEL even for a moment.
    processor.irql = DISPATCH_LEVEL;
    acquireSpinLockRaw(spinLock, "KeAcquireSpinLock");
    return old;
}

void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql)
{
    Processor& processor = currentProcessor();
    releaseSpinLockRaw(spinLock, "KeReleaseSpinLock");
    // A release may only keep or lower the IRQL. A higher value is reported and ignored, but the
    // lock has already been released by then.
    if (newIrql > processor.irql) {
        nt::Verifier::report(nt::FindingKind::IrqlViolation, "KeReleaseSpinLock to IRQL " + std::to_string(newIrql) +
                                                                 " above the current IRQL " +
                                                                 std::to_string(processor.irql));
        return;
    }
    lowerIrqlInternal(processor, newIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock)
{
    Processor& processor = currentProcessor();
    if (processor.irql < DISPATCH_LEVEL)
        nt::Verifier::report(nt::FindingKind::IrqlViolation, "KeAcquireSpinLockAtDpcLevel called at IRQL " +
                                                                 std::to_string(processor.irql));
    else if (processor.irql > DISPATCH_LEVEL)
        nt::Verifier::report(nt::FindingKind::SpinLockMisuse, "KeAcquireSpinLockAtDpcLevel at IRQL " +
                                                                  std::to_string(processor.irql) +
                                                                  ", above DISPATCH_LEVEL");
    // A wrong IRQL is reported but does not stop the acquire, and the IRQL itself is left
    // unchanged.
    acquireSpinLockRaw(spinLock, "KeAcquireSpinLockAtDpcLevel");
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock)
{
    releaseSpinLockRaw(spinLock, "KeReleaseSpinLockFromDpcLevel");
}

BOOLEAN KeTryToAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock)
{
    if (currentProcessor().irql < DISPATCH_LEVEL)
        nt::Verifier::report(nt::FindingKind::IrqlViolation, "KeTryToAcquireSpinLockAtDpcLevel below DISPATCH_LEVEL");
    return tryAcquireSpinLockRaw(spinLock) ? TRUE : FALSE;
}

void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle)
{
    lockHandle->LockQueue.Lock = spinLock;
    // No queue is formed: Next stays null and waiters compete for the lock word. The handle must
    // stay valid until the release, which reads the lock and old IRQL from it.
    lockHandle->LockQueue.Next = nullptr;
    lockHandle->OldIrql = KeAcquireSpinLockRaiseToDpc(spinLock);
}

void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle)
{
    KeReleaseSpinLock(lockHandle->LockQueue.Lock, lockHandle->OldIrql);
}

void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle)
{
    lockHandle->LockQueue.Lock = spinLock;
    lockHandle->LockQueue.Next = nullptr;
    // A fixed value, since this variant does not change the IRQL and its matching release does not
    // read OldIrql.
    lockHandle->OldIrql = DISPATCH_LEVEL;
    KeAcquireSpinLockAtDpcLevel(spinLock);
}

void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle)
{
    KeReleaseSpinLockFromDpcLevel(lockHandle->LockQueue.Lock);
}
