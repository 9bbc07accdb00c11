// IRQL of the calling processor. Lowering delivers masked interrupts first, then runs
// queued DPCs once the level falls below DISPATCH_LEVEL, as the hardware and the kernel's
// software interrupts would.
#include "processor.h"
#include "verifier_checks.h"

namespace nt::detail {

void setIrql(Processor& processor, KIRQL irql)
{
    processor.irql = irql;
}

void lowerIrqlInternal(Processor& processor, KIRQL irql)
{
    processor.irql = irql;
    if (processor.pendingInterrupts.load() != 0)
        deliverPendingInterrupts(processor);
    if (processor.irql < DISPATCH_LEVEL)
        drainDpcs(processor);
}

}  // namespace nt::detail

using namespace nt::detail;

KIRQL KeGetCurrentIrql()
{
    return currentProcessor().irql;
}

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    Processor& processor = currentProcessor();
    KIRQL old = processor.irql;
    if (oldIrql != nullptr)
        *oldIrql = old;
    if (newIrql < old) {
        nt::Verifier::report(nt::FindingKind::IrqlViolation, "KeRaiseIrql to " + std::to_string(newIrql) +
                                                                 " below the current IRQL " + std::to_string(old));
        return;
    }
    processor.irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql)
{
    Processor& processor = currentProcessor();
    if (newIrql > processor.irql) {
        nt::Verifier::report(nt::FindingKind::IrqlViolation, "KeLowerIrql to " + std::to_string(newIrql) +
                                                                 " above the current IRQL " +
                                                                 std::to_string(processor.irql));
        return;
    }
    lowerIrqlInternal(processor, newIrql);
}

KIRQL KeRaiseIrqlToDpcLevel()
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

void KeEnterCriticalRegion()
{
    ++currentProcessor().criticalRegion;
}

void KeLeaveCriticalRegion()
{
    Processor& processor = currentProcessor();
    if (processor.criticalRegion == 0) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "KeLeaveCriticalRegion without KeEnterCriticalRegion");
        return;
    }
    --processor.criticalRegion;
}
