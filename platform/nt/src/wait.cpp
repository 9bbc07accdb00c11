// Waits on dispatcher objects with timeouts on the virtual clock.
//
// With the clock stepped nothing moves time but the threads that advance it, so a waiter
// whose objects are not signalled advances the clock itself to the next event (or its
// deadline) once no kernel worker runs and nothing changed for a moment. A wait on a mutex
// that another thread owns never moves time: that owner runs in real time.
#include <chrono>

#include "dispatcher.h"
#include "kernel_state.h"
#include "processor.h"
#include "verifier_checks.h"

namespace nt::detail {
namespace {

constexpr auto kStepGrace = std::chrono::microseconds(200);
constexpr auto kBlockedRecheck = std::chrono::milliseconds(1);

bool knownType(const DISPATCHER_HEADER& header)
{
    switch (header.Type) {
    case EventNotificationObject:
    case EventSynchronizationObject:
    case MutantObject:
    case SemaphoreObject:
    case TimerNotificationObject:
    case TimerSynchronizationObject:
        return true;
    default:
        return false;
    }
}

bool satisfiable(DISPATCHER_HEADER& header, PKTHREAD self)
{
    if (header.Type == MutantObject)
        return header.SignalState > 0 || reinterpret_cast<PKMUTEX>(&header)->OwnerThread == self;
    return header.SignalState > 0;
}

void consume(DISPATCHER_HEADER& header, PKTHREAD self)
{
    switch (header.Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
        header.SignalState = 0;
        break;
    case MutantObject:
        --header.SignalState;
        reinterpret_cast<PKMUTEX>(&header)->OwnerThread = self;
        break;
    case SemaphoreObject:
        --header.SignalState;
        break;
    default:
        break;
    }
}

// Index of the satisfied object (0 for WaitAll), or -1. Consumes what it satisfies.
int trySatisfy(ULONG count, PVOID objects[], WAIT_TYPE waitType, PKTHREAD self)
{
    auto header = [&](ULONG i) -> DISPATCHER_HEADER& { return *static_cast<DISPATCHER_HEADER*>(objects[i]); };
    if (waitType == WaitAny) {
        for (ULONG i = 0; i < count; ++i)
            if (satisfiable(header(i), self)) {
                consume(header(i), self);
                return static_cast<int>(i);
            }
        return -1;
    }
    for (ULONG i = 0; i < count; ++i)
        if (!satisfiable(header(i), self))
            return -1;
    for (ULONG i = 0; i < count; ++i)
        consume(header(i), self);
    return 0;
}

bool mutexOwnedElsewhere(ULONG count, PVOID objects[], PKTHREAD self)
{
    for (ULONG i = 0; i < count; ++i) {
        auto& header = *static_cast<DISPATCHER_HEADER*>(objects[i]);
        if (header.Type == MutantObject) {
            PKTHREAD owner = reinterpret_cast<PKMUTEX>(&header)->OwnerThread;
            if (owner != nullptr && owner != self)
                return true;
        }
    }
    return false;
}

class BlockedWorkerScope {
public:
    BlockedWorkerScope(Processor& processor, KernelState* state) : processor_(processor), state_(state)
    {
        if (processor_.isWorker && state_ != nullptr) {
            state_->work.noteWorkerBlocked(true);
            active_ = true;
        }
        processor_.blockedInWait = true;
    }
    ~BlockedWorkerScope()
    {
        processor_.blockedInWait = false;
        if (active_)
            state_->work.noteWorkerBlocked(false);
    }

private:
    Processor& processor_;
    KernelState* state_;
    bool active_ = false;
};

}  // namespace

NTSTATUS waitForObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, PLARGE_INTEGER timeout, const char* routine)
{
    Processor& processor = currentProcessor();
    bool pollOnly = timeout != nullptr && timeout->QuadPart == 0;
    if (!checkNotStreamingPath("wait", routine))
        pollOnly = true;
    if (!pollOnly && !checkIrqlAtMost(APC_LEVEL, routine))
        pollOnly = true;  // blocking here would hang the processor; the finding is the result
    else if (pollOnly)
        checkIrqlAtMost(DISPATCH_LEVEL, routine);
    if (count == 0 || objects == nullptr) {
        Verifier::report(FindingKind::ApiMisuse, std::string(routine) + " without objects");
        return STATUS_INVALID_PARAMETER;
    }
    for (ULONG i = 0; i < count; ++i)
        if (objects[i] == nullptr || !knownType(*static_cast<DISPATCHER_HEADER*>(objects[i]))) {
            Verifier::report(FindingKind::ApiMisuse, std::string(routine) + " on object " + hexPointer(objects[i]) +
                                                         " that is no initialized dispatcher object");
            return STATUS_INVALID_PARAMETER;
        }

    KernelState* state = currentState();
    sim::Nanos deadline = sim::Clock::kNever;
    if (!pollOnly && timeout != nullptr) {
        if (state == nullptr) {
            Verifier::report(FindingKind::ApiMisuse, std::string(routine) + " with a timeout but no kernel");
            pollOnly = true;
        } else {
            deadline = deadlineFromDueTime(timeout->QuadPart);
        }
    }

    PKTHREAD self = &processor.thread;
    int satisfied;
    {
        std::lock_guard lock(dispatcherMutex());
        satisfied = trySatisfy(count, objects, waitType, self);
    }
    if (satisfied >= 0)
        return STATUS_WAIT_0 + satisfied;
    if (pollOnly)
        return STATUS_TIMEOUT;

    // Declared before the lock so that it ends after the lock is released.
    BlockedWorkerScope blocked(processor, state);
    std::unique_lock lock(dispatcherMutex());
    for (;;) {
        satisfied = trySatisfy(count, objects, waitType, self);
        if (satisfied >= 0)
            return STATUS_WAIT_0 + satisfied;
        if (state == nullptr) {
            dispatcherChanged().wait_for(lock, kBlockedRecheck);
            continue;
        }
        sim::Clock& clock = state->clock;
        sim::Nanos now = clock.now();
        sim::Nanos nextEvent = clock.nextEventTime();
        // Time out only once every event up to the deadline has run: one of them may signal.
        if (deadline != sim::Clock::kNever && now >= deadline && (nextEvent == sim::Clock::kNever || nextEvent > deadline))
            return STATUS_TIMEOUT;

        bool stepped = clock.mode() == sim::Clock::Mode::Stepped;
        if (stepped && !mutexOwnedElsewhere(count, objects, self) && !state->work.busy()) {
            // Give real threads a moment to signal before moving virtual time.
            if (dispatcherChanged().wait_for(lock, kStepGrace) == std::cv_status::no_timeout)
                continue;
            satisfied = trySatisfy(count, objects, waitType, self);
            if (satisfied >= 0)
                return STATUS_WAIT_0 + satisfied;
            sim::Nanos target = std::min(clock.nextEventTime(), deadline);
            if (target != sim::Clock::kNever) {
                lock.unlock();
                clock.advanceTo(std::max(target, clock.now()));
                lock.lock();
                continue;
            }
        }
        dispatcherChanged().wait_for(lock, kBlockedRecheck);
    }
}

}  // namespace nt::detail

using namespace nt::detail;

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout)
{
    PVOID objects[1] = {object};
    return waitForObjects(1, objects, WaitAny, timeout, "KeWaitForSingleObject");
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID object[], WAIT_TYPE waitType, KWAIT_REASON waitReason,
                                  KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER timeout,
                                  PKWAIT_BLOCK waitBlockArray)
{
    if (count > MAXIMUM_WAIT_OBJECTS || (count > THREAD_WAIT_OBJECTS && waitBlockArray == nullptr)) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "KeWaitForMultipleObjects with " + std::to_string(count) +
                                                             " objects and no wait block array");
        return STATUS_INVALID_PARAMETER;
    }
    return waitForObjects(count, object, waitType, timeout, "KeWaitForMultipleObjects");
}
