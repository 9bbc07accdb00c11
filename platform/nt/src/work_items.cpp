// I/O work items and executive work items on the system worker threads.
#include "kernel_state.h"
#include "verifier_checks.h"

using namespace nt::detail;

struct _IO_WORKITEM {
    PDEVICE_OBJECT device;
};

namespace {

constexpr ULONG kWorkItemTag = 0x6B576F49;  // "IoWk"

}  // namespace

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "IoAllocateWorkItem");
    if (deviceObject == nullptr)
        return nullptr;
    auto item = static_cast<PIO_WORKITEM>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_IO_WORKITEM), kWorkItemTag));
    if (item != nullptr)
        item->device = deviceObject;
    return item;
}

void IoFreeWorkItem(PIO_WORKITEM ioWorkItem)
{
    if (ioWorkItem == nullptr) {
        nt::Verifier::report(nt::FindingKind::BadPointer, "IoFreeWorkItem(NULL)");
        return;
    }
    // Freeing a queued item is caught by the pool free (the item lies in the freed block).
    ExFreePoolWithTag(ioWorkItem, kWorkItemTag);
}

void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine, WORK_QUEUE_TYPE queueType,
                     PVOID context)
{
    KernelState& state = requireState("IoQueueWorkItem");
    checkIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
    if (ioWorkItem == nullptr || workerRoutine == nullptr) {
        nt::Verifier::report(nt::FindingKind::BadPointer, "IoQueueWorkItem without item or routine");
        return;
    }
    PDEVICE_OBJECT device = ioWorkItem->device;
    // The device stays referenced until the routine returns, so it cannot go away under it.
    ObReferenceObject(device);
    bool queued = state.work.enqueue(queueType, ioWorkItem, [device, workerRoutine, context] {
        workerRoutine(device, context);
        ObDereferenceObject(device);
    });
    if (!queued) {
        ObDereferenceObject(device);
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoQueueWorkItem of work item " + hexPointer(ioWorkItem) +
                                                             " that is already queued");
    }
}

void ExQueueWorkItem(PWORK_QUEUE_ITEM workItem, WORK_QUEUE_TYPE queueType)
{
    KernelState& state = requireState("ExQueueWorkItem");
    checkIrqlAtMost(DISPATCH_LEVEL, "ExQueueWorkItem");
    if (workItem == nullptr || workItem->WorkerRoutine == nullptr) {
        nt::Verifier::report(nt::FindingKind::BadPointer, "ExQueueWorkItem without item or routine");
        return;
    }
    PWORKER_THREAD_ROUTINE routine = workItem->WorkerRoutine;
    PVOID parameter = workItem->Parameter;
    if (!state.work.enqueue(queueType, workItem, [routine, parameter] { routine(parameter); }))
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "ExQueueWorkItem of item " + hexPointer(workItem) +
                                                             " that is already queued");
}
