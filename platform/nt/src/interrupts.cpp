// Driver-facing interrupt routines.
#include "kernel_state.h"
#include "processor.h"
#include "spin_lock.h"
#include "verifier_checks.h"

using namespace nt::detail;

NTSTATUS IoConnectInterrupt(PKINTERRUPT* interruptObject, PKSERVICE_ROUTINE serviceRoutine, PVOID serviceContext,
                            PKSPIN_LOCK spinLock, ULONG vector, KIRQL irql, KIRQL synchronizeIrql,
                            KINTERRUPT_MODE interruptMode, BOOLEAN shareVector, KAFFINITY processorEnableMask,
                            BOOLEAN floatingSave)
{
    KernelState& state = requireState("IoConnectInterrupt");
    if (!checkIrqlAtMost(PASSIVE_LEVEL, "IoConnectInterrupt"))
        return STATUS_INVALID_DEVICE_STATE;
    if (interruptObject != nullptr)
        *interruptObject = nullptr;
    return state.interrupts.connect(interruptObject, serviceRoutine, serviceContext, spinLock, vector, irql,
                                    synchronizeIrql, interruptMode, shareVector, processorEnableMask);
}

void IoDisconnectInterrupt(PKINTERRUPT interruptObject)
{
    KernelState& state = requireState("IoDisconnectInterrupt");
    if (!checkIrqlAtMost(PASSIVE_LEVEL, "IoDisconnectInterrupt"))
        return;
    if (interruptObject == nullptr || !state.interrupts.disconnect(interruptObject))
        nt::Verifier::report(nt::FindingKind::BadPointer, "IoDisconnectInterrupt of " + hexPointer(interruptObject) +
                                                              ", which is not connected");
}

KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT interrupt)
{
    Processor& processor = currentProcessor();
    KIRQL old = processor.irql;
    if (old > interrupt->synchronizeIrql) {
        nt::Verifier::report(nt::FindingKind::IrqlViolation, "KeAcquireInterruptSpinLock above the synchronize IRQL");
        return old;
    }
    processor.irql = interrupt->synchronizeIrql;
    acquireSpinLockRaw(interrupt->lock, "KeAcquireInterruptSpinLock");
    return old;
}

void KeReleaseInterruptSpinLock(PKINTERRUPT interrupt, KIRQL oldIrql)
{
    Processor& processor = currentProcessor();
    releaseSpinLockRaw(interrupt->lock, "KeReleaseInterruptSpinLock");
    lowerIrqlInternal(processor, oldIrql);
}

BOOLEAN KeSynchronizeExecution(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE synchronizeRoutine,
                               PVOID synchronizeContext)
{
    KernelState& state = requireState("KeSynchronizeExecution");
    if (interrupt == nullptr || synchronizeRoutine == nullptr || !state.interrupts.isConnected(interrupt)) {
        nt::Verifier::report(nt::FindingKind::BadPointer, "KeSynchronizeExecution on " + hexPointer(interrupt) +
                                                              ", which is no connected interrupt, or without a routine");
        return FALSE;
    }
    KIRQL old = KeAcquireInterruptSpinLock(interrupt);
    BOOLEAN result = synchronizeRoutine(synchronizeContext);
    KeReleaseInterruptSpinLock(interrupt, old);
    return result;
}
