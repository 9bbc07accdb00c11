// Remove locks. IoCount starts at 1 (the lock's own bias); each acquire adds one. Release
// and wait marks the lock removed, drops the caller's hold and the bias, and waits for
// the count to reach zero. Holds are tracked per tag so unbalanced releases are caught.
#include "dispatcher.h"
#include "kernel_state.h"
#include "remove_lock_registry.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

// Tagged holds pin an object, and its owner can block until the last hold is gone. Each hold is
// kept twice: in the lock's IoCount, which decides when the waiter wakes, and per tag in a global
// table, which serves to find misuse. An acquire raises the count first and writes the table last,
// while a release consults the table first and touches the count only if the tag held something.
// Initialization has to come first, because acquire and release refuse a lock without the
// signature it writes.
constexpr LONG kRemoveLockSignature = 0x4C6D6552;  // "ReML"

using LockRecord = RemoveLockTable::Record;

RemoveLockTable& table()
{
    return requireState("remove lock").removeLocks;
}

// The null test comes first, so a null lock is reported like an uninitialized one instead of being
// read.
bool checkInitialized(PIO_REMOVE_LOCK lock, const char* routine)
{
    if (lock != nullptr && lock->Dbg.Signature == kRemoveLockSignature)
        return true;
    nt::Verifier::report(nt::FindingKind::RemoveLockImbalance, std::string(routine) + " on remove lock " +
                                                                   hexPointer(lock) + " that was never initialized");
    return false;
}

// Records one release for tag; false (and a finding) when the tag holds nothing.
bool recordRelease(PIO_REMOVE_LOCK lock, PVOID tag, const char* routine)
{
    auto& t = table();
    std::lock_guard guard(t.mutex);
    auto& record = t.locks[reinterpret_cast<std::uintptr_t>(lock)];
    auto it = record.holds.find(tag);
    if (it == record.holds.end()) {
        nt::Verifier::report(nt::FindingKind::RemoveLockImbalance, std::string(routine) + " of remove lock " +
                                                                       hexPointer(lock) + " with tag " +
                                                                       hexPointer(tag) + " that holds nothing");
        return false;
    }
    // A tag that drops to zero is erased, so a further release with it is caught by the lookup
    // above.
    if (--it->second == 0)
        record.holds.erase(it);
    --record.total;
    return true;
}

// Whoever takes the count to zero wakes the waiter. While the bias is in place the count stays at
// 1 or more after balanced releases, so the event is set only once removal has begun.
void dropReference(PIO_REMOVE_LOCK lock)
{
    if (InterlockedDecrement(&lock->Common.IoCount) == 0)
        KeSetEvent(&lock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
}

}  // namespace

namespace nt::detail {

void forgetRemoveLocksIn(std::uintptr_t begin, std::size_t size, const char* what)
{
    std::vector<std::pair<std::uintptr_t, long>> held;
    {
        auto& t = table();
        std::lock_guard guard(t.mutex);
        // Walks the ordered map from the first lock at or after begin up to, but not including,
        // begin + size. The iterator moves on through the result of erase, as the erased one is no
        // longer valid.
        for (auto it = t.locks.lower_bound(begin); it != t.locks.end() && it->first < begin + size;) {
            if (it->second.total > 0)
                held.emplace_back(it->first, it->second.total);
            it = t.locks.erase(it);
        }
    }
    for (auto [address, count] : held)
        Verifier::report(FindingKind::RemoveLockHeld, std::string(what) + " freed while remove lock " +
                                                          hexPointer(reinterpret_cast<void*>(address)) + " has " +
                                                          std::to_string(count) + " holder(s)");
}

void reportHeldRemoveLocks(const char* when)
{
    // Holders are copied out under the mutex and reported after it is released, so reporting does
    // not run with the table locked.
    std::vector<std::pair<std::uintptr_t, long>> held;
    {
        auto& t = table();
        std::lock_guard guard(t.mutex);
        for (const auto& [address, record] : t.locks)
            if (record.total > 0)
                held.emplace_back(address, record.total);
        t.locks.clear();
    }
    for (auto [address, count] : held)
        Verifier::report(FindingKind::RemoveLockHeld, "remove lock " + hexPointer(reinterpret_cast<void*>(address)) +
                                                          " still has " + std::to_string(count) + " holder(s) " + when);
}

}  // namespace nt::detail

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes, ULONG highWatermark,
                              ULONG removeLockSize)
{
    checkIrqlAtMost(PASSIVE_LEVEL, "IoInitializeRemoveLock");
    if (removeLockSize != sizeof(IO_REMOVE_LOCK)) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoInitializeRemoveLock with a size of " +
                                                             std::to_string(removeLockSize));
        return;
    }
    // Wiping the whole structure also clears the signature, which is written back only after the
    // count and the event are ready.
    RtlZeroMemory(lock, sizeof *lock);
    lock->Common.Removed = FALSE;
    lock->Common.IoCount = 1;
    KeInitializeEvent(&lock->Common.RemoveEvent, SynchronizationEvent, FALSE);
    lock->Dbg.Signature = kRemoveLockSignature;
    lock->Dbg.HighWatermark = highWatermark;
    // Converts minutes to 100-nanosecond units: 1 minute becomes 600,000,000. The cast comes first
    // because 8 minutes, 4,800,000,000, would already overflow 32 bits.
    lock->Dbg.MaxLockedTicks = static_cast<LONGLONG>(maxLockedMinutes) * 60 * 10'000'000;
    lock->Dbg.AllocateTag = static_cast<LONG>(allocateTag);
    InitializeListHead(&lock->Dbg.LockList);
    auto& t = table();
    std::lock_guard guard(t.mutex);
    // Assigning an empty record discards any holds left from an earlier lock at the same address.
    t.locks[reinterpret_cast<std::uintptr_t>(lock)] = LockRecord{};
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, PCSTR file, ULONG line, ULONG removeLockSize)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "IoAcquireRemoveLock");
    if (!checkInitialized(removeLock, "IoAcquireRemoveLock"))
        return STATUS_INVALID_PARAMETER;
    // The count goes up before Removed is read. In the other order, a removal could finish between
    // the test and the increment, and the caller would hold a lock nobody waits for.
    LONG count = InterlockedIncrement(&removeLock->Common.IoCount);
    if (removeLock->Common.Removed) {
        // A refused acquire gives back its increment through dropReference, because it may be the
        // last one the waiter is waiting for.
        dropReference(removeLock);
        return STATUS_DELETE_PENDING;
    }
    ULONG highWatermark = removeLock->Dbg.HighWatermark;
    // Subtracting 1 leaves out the bias. With a mark of 2, the third holder makes count 4, and 3 >
    // 2 is reported, yet the acquire still succeeds. A mark of 0 turns the check off.
    if (highWatermark != 0 && static_cast<ULONG>(count - 1) > highWatermark)
        nt::Verifier::report(nt::FindingKind::RemoveLockImbalance, "remove lock " + hexPointer(removeLock) + " has " +
                                                                       std::to_string(count - 1) +
                                                                       " holders, above its high-water mark of " +
                                                                       std::to_string(highWatermark) + " (" + file +
                                                                       ":" + std::to_string(line) + ")");
    auto& t = table();
    std::lock_guard guard(t.mutex);
    auto& record = t.locks[reinterpret_cast<std::uintptr_t>(removeLock)];
    ++record.holds[tag];
    ++record.total;
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "IoReleaseRemoveLock");
    if (!checkInitialized(removeLock, "IoReleaseRemoveLock"))
        return;
    // An unmatched release stops here, so it cannot use up another holder's share of IoCount.
    if (!recordRelease(removeLock, tag, "IoReleaseRemoveLock"))
        return;
    dropReference(removeLock);
}

void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize)
{
    checkIrqlAtMost(PASSIVE_LEVEL, "IoReleaseRemoveLockAndWait");
    if (!checkInitialized(removeLock, "IoReleaseRemoveLockAndWait"))
        return;
    // Tested before recordRelease, so a second call changes neither the tag counts nor IoCount.
    if (removeLock->Common.Removed) {
        nt::Verifier::report(nt::FindingKind::RemoveLockImbalance, "IoReleaseRemoveLockAndWait called twice on " +
                                                                       hexPointer(removeLock));
        return;
    }
    if (!recordRelease(removeLock, tag, "IoReleaseRemoveLockAndWait"))
        return;
    // Set while the caller's hold and the bias still count, so a refused acquire cannot bring the
    // count to zero too early.
    removeLock->Common.Removed = TRUE;
    InterlockedDecrement(&removeLock->Common.IoCount);  // the caller's hold
    // With one other holder the count goes 3, 2, 1, and the wait lasts until that holder's release
    // reaches 0 and sets the event. With none it goes 2, 1, 0, and waiting is skipped because
    // nobody would be left to set the event.
    if (InterlockedDecrement(&removeLock->Common.IoCount) > 0)  // the bias
        KeWaitForSingleObject(&removeLock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
