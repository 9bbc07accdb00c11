// IRPs: allocation, sending down a device stack and completion back up it.
#include <cstring>

#include "kernel_state.h"
#include "spin_lock.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

constexpr ULONG kIrpTag = 0x20707249;  // "Irp "
constexpr CSHORT kIoTypeIrp = 6;
// AllocationFlags bit: the I/O manager owns the IRP and frees it at completion.
constexpr UCHAR kThreadedIrp = 0x80;
// AllocationFlags bit: the output of a buffered control request is copied back at completion.
constexpr UCHAR kBufferedControlIrp = 0x40;

KSPIN_LOCK cancelSpinLock = 0;

bool isLiveIrp(PIRP irp)
{
    KernelState* state = currentState();
    PoolTracker::Block block{};
    return state != nullptr && state->pool.lookup(irp, block) && block.tag == kIrpTag;
}

void finishThreadedIrp(PIRP irp)
{
    if (irp->AllocationFlags & kBufferedControlIrp) {
        PVOID output = irp->UserBuffer;
        ULONG_PTR length = irp->IoStatus.Information;
        if (output != nullptr && irp->AssociatedIrp.SystemBuffer != nullptr && NT_SUCCESS(irp->IoStatus.Status))
            std::memcpy(output, irp->AssociatedIrp.SystemBuffer, length);
        ExFreePoolWithTag(irp->AssociatedIrp.SystemBuffer, kIrpTag);
    }
    if (irp->UserIosb != nullptr)
        *irp->UserIosb = irp->IoStatus;
    PKEVENT event = irp->UserEvent;
    while (irp->MdlAddress != nullptr) {
        PMDL next = irp->MdlAddress->Next;
        if (irp->MdlAddress->MdlFlags & MDL_PAGES_LOCKED)
            MmUnlockPages(irp->MdlAddress);
        IoFreeMdl(irp->MdlAddress);
        irp->MdlAddress = next;
    }
    IoFreeIrp(irp);
    if (event != nullptr)
        KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace

void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize)
{
    std::memset(irp, 0, packetSize);
    irp->Type = kIoTypeIrp;
    irp->Size = packetSize;
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    InitializeListHead(&irp->ThreadListEntry);
    irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
}

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "IoAllocateIrp");
    if (stackSize < 1)
        return nullptr;
    USHORT size = IoSizeOfIrp(stackSize);
    auto irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag));
    if (irp != nullptr)
        IoInitializeIrp(irp, size, stackSize);
    return irp;
}

void IoFreeIrp(PIRP irp)
{
    if (irp == nullptr)
        return;
    ExFreePoolWithTag(irp, kIrpTag);
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver");
    if (deviceObject == nullptr || irp == nullptr || !isLiveIrp(irp)) {
        nt::Verifier::report(nt::FindingKind::BadPointer, "IoCallDriver with device " + hexPointer(deviceObject) +
                                                              " and IRP " + hexPointer(irp));
        return STATUS_INVALID_PARAMETER;
    }
    if (irp->CurrentLocation <= 1) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoCallDriver: IRP " + hexPointer(irp) +
                                                             " has no stack location left for device " +
                                                             hexPointer(deviceObject));
        return STATUS_INVALID_PARAMETER;
    }
    IoSetNextIrpStackLocation(irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = deviceObject;
    PDRIVER_DISPATCH dispatch = deviceObject->DriverObject->MajorFunction[stack->MajorFunction];
    if (dispatch == nullptr)
        dispatch = invalidDeviceRequest;
    return dispatch(deviceObject, irp);
}

void IoCompleteRequest(PIRP irp, CCHAR priorityBoost)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest");
    if (irp == nullptr || !isLiveIrp(irp)) {
        nt::Verifier::report(nt::FindingKind::BadPointer, "IoCompleteRequest of " + hexPointer(irp) +
                                                              ", which is no live IRP (completed twice?)");
        return;
    }
    if (irp->CurrentLocation > irp->StackCount) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoCompleteRequest of IRP " + hexPointer(irp) +
                                                             " that no driver holds (completed twice?)");
        return;
    }
    if (irp->IoStatus.Status == STATUS_PENDING) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoCompleteRequest with STATUS_PENDING");
        return;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    for (IoSkipCurrentIrpStackLocation(irp); irp->CurrentLocation <= irp->StackCount + 1;
         ++stack, IoSkipCurrentIrpStackLocation(irp)) {
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        bool success = NT_SUCCESS(irp->IoStatus.Status);
        bool invoke = routine != nullptr && ((success && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
                                             (!success && (stack->Control & SL_INVOKE_ON_ERROR)) ||
                                             (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL)));
        stack->MinorFunction = 0;
        stack->Flags = 0;
        stack->Control = 0;
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        if (invoke) {
            PDEVICE_OBJECT device = irp->CurrentLocation == irp->StackCount + 1
                                        ? nullptr
                                        : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
            if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    if (irp->AllocationFlags & kThreadedIrp) {
        finishThreadedIrp(irp);
        return;
    }
    if (irp->UserIosb != nullptr)
        *irp->UserIosb = irp->IoStatus;
    if (irp->UserEvent != nullptr)
        KeSetEvent(irp->UserEvent, IO_NO_INCREMENT, FALSE);
}

PIRP IoBuildSynchronousFsdRequest(ULONG majorFunction, PDEVICE_OBJECT deviceObject, PVOID buffer, ULONG length,
                                  PLARGE_INTEGER startingOffset, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock)
{
    checkIrqlAtMost(PASSIVE_LEVEL, "IoBuildSynchronousFsdRequest");
    checkNotStreamingPath("request build", "IoBuildSynchronousFsdRequest");
    if (deviceObject == nullptr)
        return nullptr;
    switch (majorFunction) {
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
    case IRP_MJ_FLUSH_BUFFERS:
    case IRP_MJ_SHUTDOWN:
    case IRP_MJ_PNP:
        break;
    default:
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoBuildSynchronousFsdRequest for major function " +
                                                             std::to_string(majorFunction));
        return nullptr;
    }
    PIRP irp = IoAllocateIrp(deviceObject->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    irp->AllocationFlags |= kThreadedIrp;
    irp->RequestorMode = KernelMode;
    irp->UserEvent = event;
    irp->UserIosb = ioStatusBlock;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = static_cast<UCHAR>(majorFunction);
    if (majorFunction == IRP_MJ_READ || majorFunction == IRP_MJ_WRITE) {
        next->Parameters.Read.Length = length;
        if (startingOffset != nullptr)
            next->Parameters.Read.ByteOffset = *startingOffset;
        irp->UserBuffer = buffer;
        if (deviceObject->Flags & DO_BUFFERED_IO) {
            irp->AssociatedIrp.SystemBuffer = buffer;
        } else if (deviceObject->Flags & DO_DIRECT_IO) {
            PMDL mdl = IoAllocateMdl(buffer, length, FALSE, FALSE, irp);
            if (mdl == nullptr) {
                IoFreeIrp(irp);
                return nullptr;
            }
            MmBuildMdlForNonPagedPool(mdl);
        }
    }
    return irp;
}

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock)
{
    checkIrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
    if (deviceObject == nullptr)
        return nullptr;
    PIRP irp = IoAllocateIrp(deviceObject->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    irp->AllocationFlags |= kThreadedIrp;
    irp->RequestorMode = KernelMode;
    irp->UserEvent = event;
    irp->UserIosb = ioStatusBlock;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
    switch (ioControlCode & 3) {
    case METHOD_BUFFERED: {
        ULONG size = std::max(inputBufferLength, outputBufferLength);
        if (size != 0) {
            PVOID system = ExAllocatePoolWithTag(NonPagedPool, size, kIrpTag);
            if (system == nullptr) {
                IoFreeIrp(irp);
                return nullptr;
            }
            if (inputBuffer != nullptr && inputBufferLength != 0)
                std::memcpy(system, inputBuffer, inputBufferLength);
            irp->AssociatedIrp.SystemBuffer = system;
            irp->AllocationFlags |= kBufferedControlIrp;
        }
        irp->UserBuffer = outputBuffer;
        break;
    }
    case METHOD_IN_DIRECT:
    case METHOD_OUT_DIRECT:
        irp->AssociatedIrp.SystemBuffer = inputBuffer;
        if (outputBuffer != nullptr && outputBufferLength != 0) {
            PMDL mdl = IoAllocateMdl(outputBuffer, outputBufferLength, FALSE, FALSE, irp);
            if (mdl == nullptr) {
                IoFreeIrp(irp);
                return nullptr;
            }
            MmBuildMdlForNonPagedPool(mdl);
        }
        break;
    default:
        next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
        irp->UserBuffer = outputBuffer;
        break;
    }
    return irp;
}

void IoAcquireCancelSpinLock(PKIRQL irql)
{
    KeAcquireSpinLock(&cancelSpinLock, irql);
}

void IoReleaseCancelSpinLock(KIRQL irql)
{
    KeReleaseSpinLock(&cancelSpinLock, irql);
}

BOOLEAN IoCancelIrp(PIRP irp)
{
    checkIrqlAtMost(DISPATCH_LEVEL, "IoCancelIrp");
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    // The cancel routine releases the cancel spin lock.
    PDEVICE_OBJECT device =
        irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
    routine(device, irp);
    return TRUE;
}

void PoStartNextPowerIrp(PIRP irp) {}

NTSTATUS PoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    return IoCallDriver(deviceObject, irp);
}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT deviceObject, POWER_STATE_TYPE type, POWER_STATE state)
{
    // The previous state is not tracked per device; report the state set.
    return state;
}
