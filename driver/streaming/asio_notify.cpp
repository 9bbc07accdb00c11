// CAdapter: how the ASIO client learns that a buffer half is done: events it registered (A for
// half 1, B for half 0; C and D are held but never signalled) or WaitBufferSwitch requests that
// pend in a cancelable queue until the next switch.
//
// The queue is protected by its spin lock together with the cancel routine of each request: a
// request leaves the queue either through the cancel routine (the I/O manager cancels it) or
// through the driver, never both, because whoever clears the cancel routine first owns it.
#include "core/adapter.h"

#include "protocol/control_layouts.h"

namespace kestrel {
namespace {

constexpr ULONG kEventA = 0;
constexpr ULONG kEventB = 1;
// Priority boost of the switch events in split mode.
constexpr KPRIORITY kSwitchEventBoost = 8;
// The wait's event index: 0 stands for half 1 (event A), 1 for half 0 (event B).
constexpr ULONG kIndexHalf1 = 0;
constexpr ULONG kIndexHalf0 = 1;

PIRP IrpOfListEntry(PLIST_ENTRY entry)
{
    return CONTAINING_RECORD(entry, IRP, Tail.Overlay.ListEntry);
}

}  // namespace
}  // namespace kestrel

NTSTATUS CAdapter::AsioRegisterEvents(const ULONG_PTR* handles, KPROCESSOR_MODE mode, PVOID owner)
{
    m_AsioOwner = owner;
    for (PKEVENT event : m_AsioEvents) {
        if (event != nullptr)
            return STATUS_SUCCESS;
    }
    PKEVENT referenced[kAsioEventCount] = {};
    for (ULONG i = 0; i < kAsioEventCount; ++i) {
        if (handles[i] == 0)
            continue;
        PVOID object = nullptr;
        const NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handles[i]), EVENT_MODIFY_STATE,
                                                          *ExEventObjectType, mode, &object, nullptr);
        if (!NT_SUCCESS(status)) {
            // Nothing half-registered stays behind.
            for (PKEVENT event : referenced) {
                if (event != nullptr)
                    ObDereferenceObject(event);
            }
            return status;
        }
        referenced[i] = static_cast<PKEVENT>(object);
    }
    BOOLEAN any = FALSE;
    for (ULONG i = 0; i < kAsioEventCount; ++i) {
        m_AsioEvents[i] = referenced[i];
        any = any || referenced[i] != nullptr;
    }
    m_AsioEventsHeld = referenced[kestrel::kEventA] != nullptr && referenced[kestrel::kEventB] != nullptr;
    if (any)
        m_NotifyAttached = TRUE;
    return STATUS_SUCCESS;
}

void CAdapter::AsioReleaseEvents()
{
    m_AsioEventsHeld = FALSE;
    m_NotifyAttached = FALSE;
    for (PKEVENT& event : m_AsioEvents) {
        PKEVENT held = static_cast<PKEVENT>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&event), nullptr));
        if (held != nullptr)
            ObDereferenceObject(held);
    }
}

NTSTATUS CAdapter::AsioQueueWait(PIRP irp)
{
    m_NotifyAttached = TRUE;
    irp->Tail.Overlay.DriverContext[0] = this;
    KIRQL irql;
    KeAcquireSpinLock(&m_WaitQueueLock, &irql);
    IoSetCancelRoutine(irp, AsioCancelRoutine);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        // Cancelled before it was queued, and the cancel routine will not run.
        KeReleaseSpinLock(&m_WaitQueueLock, irql);
        irp->IoStatus.Information = 0;
        return STATUS_CANCELLED;
    }
    IoMarkIrpPending(irp);
    InsertTailList(&m_PendingWaits, &irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&m_WaitQueueLock, irql);
    return STATUS_PENDING;
}

void CAdapter::AsioCancelRoutine(PDEVICE_OBJECT, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* adapter = static_cast<CAdapter*>(irp->Tail.Overlay.DriverContext[0]);
    KIRQL irql;
    KeAcquireSpinLock(&adapter->m_WaitQueueLock, &irql);
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    KeReleaseSpinLock(&adapter->m_WaitQueueLock, irql);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

BOOLEAN CAdapter::AsioWaitQueued()
{
    KIRQL irql;
    KeAcquireSpinLock(&m_WaitQueueLock, &irql);
    const BOOLEAN queued = IsListEmpty(&m_PendingWaits) ? FALSE : TRUE;
    KeReleaseSpinLock(&m_WaitQueueLock, irql);
    return queued;
}

// Takes the oldest request the cancel routine has not claimed and completes it: with the
// position, the counter and the index, or with no data. FALSE when none was queued.
BOOLEAN CAdapter::AsioCompleteOldestWait(BOOLEAN withData, ULONG index)
{
    PIRP irp = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&m_WaitQueueLock, &irql);
    for (PLIST_ENTRY entry = m_PendingWaits.Flink; entry != &m_PendingWaits; entry = entry->Flink) {
        PIRP candidate = kestrel::IrpOfListEntry(entry);
        if (IoSetCancelRoutine(candidate, nullptr) != nullptr) {
            RemoveEntryList(entry);
            irp = candidate;
            break;
        }
        // Its cancel routine is running and will take it out of the list.
    }
    KeReleaseSpinLock(&m_WaitQueueLock, irql);
    if (irp == nullptr)
        return FALSE;

    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    if (withData) {
        LARGE_INTEGER counter = KeQueryPerformanceCounter(nullptr);
        auto* data = static_cast<protocol::BUFFER_SWITCH*>(irp->UserBuffer);
        if (data != nullptr) {
            data->Position = m_AsioSamplePosition;
            data->PerformanceCounter = counter.QuadPart;
            data->Index = index;
            irp->IoStatus.Information = sizeof(protocol::BUFFER_SWITCH);
        }
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return TRUE;
}

void CAdapter::AsioCancelWait()
{
    m_NotifyAttached = FALSE;
    (void)AsioCompleteOldestWait(FALSE, 0);
}

// Half h is complete. Split mode signals by the pair of events only; non-split mode by the
// half's own event. Without them, the oldest pending wait carries the switch.
void CAdapter::AsioNotify(ULONG half)
{
    PKEVENT a = m_AsioEvents[kestrel::kEventA];
    PKEVENT b = m_AsioEvents[kestrel::kEventB];
    if (m_PeriodSplitMode) {
        if (a != nullptr && b != nullptr) {
            KeSetEvent(half == 1 ? a : b, kestrel::kSwitchEventBoost, FALSE);
            return;
        }
    } else {
        PKEVENT own = half == 1 ? a : b;
        if (own != nullptr) {
            KeSetEvent(own, IO_NO_INCREMENT, FALSE);
            return;
        }
    }
    (void)AsioCompleteOldestWait(TRUE, half == 1 ? kestrel::kIndexHalf1 : kestrel::kIndexHalf0);
}
