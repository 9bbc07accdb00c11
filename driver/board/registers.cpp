// Register access primitives of the controller: the two port blocks, the indexed registers, the
// EEPROM bus as a register kind, PCI configuration space through the bus driver, and the
// interrupt mask. None of them locks; callers that need ordering provide it.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

constexpr ULONG kMaxIndexedBytes = 4;

PUCHAR PortByte(ULONG base, ULONG offset) { return reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(base + offset)); }
PUSHORT PortWord(ULONG base, ULONG offset)
{
    return reinterpret_cast<PUSHORT>(static_cast<ULONG_PTR>(base + offset));
}
PULONG PortDword(ULONG base, ULONG offset) { return reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(base + offset)); }

// Direct 8-, 16- or 32-bit access to one of the two port blocks; other widths read 0.
ULONG ReadDirect(ULONG base, ULONG offset, ULONG count)
{
    switch (count) {
    case 1:
        return READ_PORT_UCHAR(PortByte(base, offset));
    case 2:
        return READ_PORT_USHORT(PortWord(base, offset));
    case 4:
        return READ_PORT_ULONG(PortDword(base, offset));
    default:
        return 0;
    }
}

void WriteDirect(ULONG base, ULONG offset, ULONG value, ULONG count)
{
    switch (count) {
    case 1:
        WRITE_PORT_UCHAR(PortByte(base, offset), static_cast<UCHAR>(value));
        break;
    case 2:
        WRITE_PORT_USHORT(PortWord(base, offset), static_cast<USHORT>(value));
        break;
    case 4:
        WRITE_PORT_ULONG(PortDword(base, offset), value);
        break;
    default:
        break;
    }
}

bool IsMultiByteCount(ULONG count) { return count >= 1 && count <= kMaxIndexedBytes; }

}  // namespace

ULONG CEnvy24Hardware::ReadRegister(ULONG kind, ULONG offset, ULONG count)
{
    switch (kind) {
    case kRegisterCcs:
        return ReadDirect(m_CcsBase, offset, count);
    case kRegisterMt:
        return ReadDirect(m_MtBase, offset, count);
    case kRegisterIndexed: {
        if (!IsMultiByteCount(count))
            return 0;
        ULONG value = 0;
        for (ULONG i = 0; i < count; ++i) {
            WRITE_PORT_UCHAR(PortByte(m_CcsBase, kCcsIndex), static_cast<UCHAR>(offset + i));
            value |= static_cast<ULONG>(READ_PORT_UCHAR(PortByte(m_CcsBase, kCcsIndexData))) << (8 * i);
        }
        return value;
    }
    case kRegisterEeprom: {
        if (!IsMultiByteCount(count))
            return 0;
        ULONG value = 0;
        for (ULONG i = 0; i < count; ++i) {
            UCHAR byte = 0;
            // A byte that never arrives makes the whole value 0.
            if (!ReadEepromBusByte(offset + i, &byte))
                return 0;
            value |= static_cast<ULONG>(byte) << (8 * i);
        }
        return value;
    }
    default:
        return 0;
    }
}

void CEnvy24Hardware::WriteRegister(ULONG kind, ULONG offset, ULONG value, ULONG count)
{
    switch (kind) {
    case kRegisterCcs:
        WriteDirect(m_CcsBase, offset, value, count);
        break;
    case kRegisterMt:
        WriteDirect(m_MtBase, offset, value, count);
        break;
    case kRegisterIndexed:
        if (!IsMultiByteCount(count))
            return;
        for (ULONG i = 0; i < count; ++i) {
            WRITE_PORT_UCHAR(PortByte(m_CcsBase, kCcsIndex), static_cast<UCHAR>(offset + i));
            WRITE_PORT_UCHAR(PortByte(m_CcsBase, kCcsIndexData), static_cast<UCHAR>(value >> (8 * i)));
        }
        break;
    case kRegisterEeprom:
        if (!IsMultiByteCount(count))
            return;
        for (ULONG i = 0; i < count; ++i)
            WriteEepromBusByte(offset + i, static_cast<UCHAR>(value >> (8 * i)));
        break;
    default:
        break;
    }
}

void CEnvy24Hardware::SetInterruptMask(UCHAR bits, BOOLEAN masked)
{
    UCHAR mask = static_cast<UCHAR>(ReadRegister(kRegisterCcs, kCcsInterruptMask, 1));
    mask = masked ? static_cast<UCHAR>(mask | bits) : static_cast<UCHAR>(mask & ~bits);
    WriteRegister(kRegisterCcs, kCcsInterruptMask, mask, 1);
}

namespace {

// One configuration-space request to the bus driver, answered synchronously. The request goes to
// the device below our own in the stack, which is where the PCI bus driver serves it.
NTSTATUS SendConfigRequest(CAdapter* adapter, UCHAR minorFunction, PVOID buffer, ULONG offset, ULONG length)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL || adapter == nullptr || buffer == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    PKSDEVICE device = adapter->GetKsDevice();
    if (device == nullptr)
        return STATUS_INVALID_DEVICE_STATE;

    // Prefer the next lower device; without one, the top of the physical device's stack.
    PDEVICE_OBJECT target = device->NextDeviceObject;
    BOOLEAN referenced = FALSE;
    if (target == nullptr && device->PhysicalDeviceObject != nullptr) {
        target = IoGetAttachedDeviceReference(device->PhysicalDeviceObject);
        referenced = TRUE;
    }
    if (target == nullptr)
        return STATUS_INVALID_DEVICE_STATE;

    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus = {};
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, target, nullptr, 0, nullptr, &done, &ioStatus);
    if (irp != nullptr) {
        PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
        stack->MajorFunction = IRP_MJ_PNP;
        stack->MinorFunction = minorFunction;
        stack->Parameters.ReadWriteConfig.WhichSpace = PCI_WHICHSPACE_CONFIG;
        stack->Parameters.ReadWriteConfig.Buffer = buffer;
        stack->Parameters.ReadWriteConfig.Offset = offset;
        stack->Parameters.ReadWriteConfig.Length = length;
        // A bus driver that does not handle the request leaves this status in place.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;

        status = IoCallDriver(target, irp);
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            status = ioStatus.Status;
        }
    }
    if (referenced)
        ObDereferenceObject(target);
    return status;
}

}  // namespace

NTSTATUS CEnvy24Hardware::ReadPciConfig(PVOID buffer, ULONG offset, ULONG length)
{
    return SendConfigRequest(m_Adapter, IRP_MN_READ_CONFIG, buffer, offset, length);
}

NTSTATUS CEnvy24Hardware::WritePciConfig(PVOID buffer, ULONG offset, ULONG length)
{
    return SendConfigRequest(m_Adapter, IRP_MN_WRITE_CONFIG, buffer, offset, length);
}
