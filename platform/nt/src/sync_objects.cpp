// Events, kernel mutexes, semaphores and fast mutexes. Their signal state lives in the
// driver's structure, guarded by the dispatcher lock.
#include "dispatcher.h"
#include "processor.h"
#include "verifier_checks.h"

namespace nt::detail {

std::mutex& dispatcherMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& dispatcherChanged()
{
    static std::condition_variable changed;
    return changed;
}

void signalObject(DISPATCHER_HEADER& header)
{
    {
        std::lock_guard lock(dispatcherMutex());
        header.SignalState = 1;
    }
    dispatcherChanged().notify_all();
}

void pokeWaiters()
{
    { std::lock_guard lock(dispatcherMutex()); }
    dispatcherChanged().notify_all();
}

}  // namespace nt::detail

using namespace nt::detail;

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    event->Header.Type = type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject;
    event->Header.Size = sizeof(KEVENT) / sizeof(LONG);
    event->Header.SignalState = state ? 1 : 0;
    InitializeListHead(&event->Header.WaitListHead);
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
    LONG previous;
    {
        std::lock_guard lock(dispatcherMutex());
        previous = event->Header.SignalState;
        event->Header.SignalState = 1;
    }
    dispatcherChanged().notify_all();
    return previous;
}

void KeClearEvent(PRKEVENT event)
{
    std::lock_guard lock(dispatcherMutex());
    event->Header.SignalState = 0;
}

LONG KeResetEvent(PRKEVENT event)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
    std::lock_guard lock(dispatcherMutex());
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

LONG KeReadStateEvent(PRKEVENT event)
{
    std::lock_guard lock(dispatcherMutex());
    return event->Header.SignalState;
}

void KeInitializeMutex(PRKMUTEX mutex, ULONG level)
{
    mutex->Header.Type = MutantObject;
    mutex->Header.Size = sizeof(KMUTEX) / sizeof(LONG);
    mutex->Header.SignalState = 1;
    InitializeListHead(&mutex->Header.WaitListHead);
    InitializeListHead(&mutex->MutantListEntry);
    mutex->OwnerThread = nullptr;
    mutex->Abandoned = FALSE;
    mutex->ApcDisable = 1;
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "KeReleaseMutex");
    PKTHREAD self = KeGetCurrentThread();
    LONG previous;
    bool owned;
    {
        std::lock_guard lock(dispatcherMutex());
        previous = mutex->Header.SignalState;
        owned = mutex->OwnerThread == self && previous <= 0;
        if (owned) {
            ++mutex->Header.SignalState;
            if (mutex->Header.SignalState == 1)
                mutex->OwnerThread = nullptr;
        }
    }
    if (!owned) {
        nt::Verifier::report(nt::FindingKind::MutexMisuse,
                             "KeReleaseMutex of mutex " + hexPointer(mutex) + " that the calling thread does not own");
        return previous;
    }
    dispatcherChanged().notify_all();
    return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex)
{
    std::lock_guard lock(dispatcherMutex());
    return mutex->Header.SignalState;
}

void KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit)
{
    semaphore->Header.Type = SemaphoreObject;
    semaphore->Header.Size = sizeof(KSEMAPHORE) / sizeof(LONG);
    semaphore->Header.SignalState = count;
    InitializeListHead(&semaphore->Header.WaitListHead);
    semaphore->Limit = limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY increment, LONG adjustment, BOOLEAN wait)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "KeReleaseSemaphore");
    LONG previous;
    bool exceeded = false;
    {
        std::lock_guard lock(dispatcherMutex());
        previous = semaphore->Header.SignalState;
        if (adjustment <= 0 || previous > semaphore->Limit - adjustment)
            exceeded = true;
        else
            semaphore->Header.SignalState = previous + adjustment;
    }
    if (exceeded) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "KeReleaseSemaphore beyond the limit of " + hexPointer(semaphore));
        return previous;
    }
    dispatcherChanged().notify_all();
    return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore)
{
    std::lock_guard lock(dispatcherMutex());
    return semaphore->Header.SignalState;
}

// ---- fast mutexes ----

void ExInitializeFastMutex(PFAST_MUTEX fastMutex)
{
    fastMutex->Count = 1;
    fastMutex->Owner = nullptr;
    fastMutex->Contention = 0;
    fastMutex->OldIrql = 0;
    KeInitializeEvent(&fastMutex->Event, SynchronizationEvent, FALSE);
}

void ExAcquireFastMutex(PFAST_MUTEX fastMutex)
{
    checkIrqlAtMost(APC_LEVEL, "ExAcquireFastMutex");
    PKTHREAD self = KeGetCurrentThread();
    if (fastMutex->Owner == self) {
        nt::Verifier::report(nt::FindingKind::MutexMisuse, "ExAcquireFastMutex: fast mutex " + hexPointer(fastMutex) +
                                                               " acquired again by its owner");
        return;
    }
    while (InterlockedCompareExchange(&fastMutex->Count, 0, 1) != 1) {
        InterlockedIncrement(reinterpret_cast<LONG volatile*>(&fastMutex->Contention));
        KeWaitForSingleObject(&fastMutex->Event, Executive, KernelMode, FALSE, nullptr);
    }
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    fastMutex->Owner = self;
    fastMutex->OldIrql = old;
}

BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX fastMutex)
{
    checkIrqlAtMost(APC_LEVEL, "ExTryToAcquireFastMutex");
    if (InterlockedCompareExchange(&fastMutex->Count, 0, 1) != 1)
        return FALSE;
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    fastMutex->Owner = KeGetCurrentThread();
    fastMutex->OldIrql = old;
    return TRUE;
}

void ExReleaseFastMutex(PFAST_MUTEX fastMutex)
{
    if (fastMutex->Owner != KeGetCurrentThread()) {
        nt::Verifier::report(nt::FindingKind::MutexMisuse, "ExReleaseFastMutex by a thread that does not own " +
                                                               hexPointer(fastMutex));
        return;
    }
    KIRQL old = static_cast<KIRQL>(fastMutex->OldIrql);
    fastMutex->Owner = nullptr;
    InterlockedExchange(&fastMutex->Count, 1);
    KeSetEvent(&fastMutex->Event, IO_NO_INCREMENT, FALSE);
    KeLowerIrql(old);
}
