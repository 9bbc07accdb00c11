// The PCI bus driver's side of a physical device object: configuration-space requests
// (some answered asynchronously so that callers' wait paths run), IDs, capabilities and
// the PnP and power requests a bus driver completes.
#include <cstring>

#include "kernel_state.h"
#include "verifier_checks.h"

namespace nt::detail {
namespace {

constexpr ULONG kConfigSpaceSize = 256;
constexpr ULONG kIdTag = 0x64494350;  // "PCId"

// Splits [offset, offset + length) into naturally aligned accesses of 4, 2 and 1 bytes.
void transferConfig(const PhysicalDeviceDesc& desc, bool write, std::uint8_t* buffer, ULONG offset, ULONG length)
{
    ULONG done = 0;
    while (done < length) {
        ULONG at = offset + done;
        unsigned width = 1;
        if (at % 4 == 0 && length - done >= 4)
            width = 4;
        else if (at % 2 == 0 && length - done >= 2)
            width = 2;
        if (write) {
            std::uint32_t value = 0;
            std::memcpy(&value, buffer + done, width);
            if (desc.configWrite)
                desc.configWrite(at, value, width);
        } else {
            std::uint32_t value = desc.configRead ? desc.configRead(at, width) : 0xFFFFFFFFu;
            std::memcpy(buffer + done, &value, width);
        }
        done += width;
    }
}

// Performs the request and stores the result in the IRP; returns the status.
NTSTATUS answerConfig(const PhysicalDeviceDesc& desc, PIRP irp, bool write)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    auto& parameters = stack->Parameters.ReadWriteConfig;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG transferred = 0;
    if (parameters.WhichSpace != PCI_WHICHSPACE_CONFIG || parameters.Buffer == nullptr ||
        parameters.Offset >= kConfigSpaceSize) {
        status = STATUS_INVALID_PARAMETER;
    } else {
        transferred = std::min(parameters.Length, kConfigSpaceSize - parameters.Offset);
        transferConfig(desc, write, static_cast<std::uint8_t*>(parameters.Buffer), parameters.Offset, transferred);
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = transferred;
    return status;
}

PWCHAR multiStringFromPool(const std::vector<std::u16string>& strings)
{
    std::size_t units = 1;
    for (const auto& s : strings)
        units += s.size() + 1;
    auto buffer = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, units * sizeof(WCHAR), kIdTag));
    if (buffer == nullptr)
        return nullptr;
    PWCHAR p = buffer;
    for (const auto& s : strings) {
        std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
        p += s.size();
        *p++ = 0;
    }
    *p = 0;
    return buffer;
}

NTSTATUS queryId(const PhysicalDeviceDesc& desc, PIRP irp)
{
    std::vector<std::u16string> strings;
    auto lastSeparator = desc.instancePath.rfind(u'\\');
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryHardwareIDs:
        strings = desc.hardwareIds;
        break;
    case BusQueryCompatibleIDs:
        strings = desc.compatibleIds;
        break;
    case BusQueryDeviceID:
        strings = {desc.instancePath.substr(0, lastSeparator)};
        break;
    case BusQueryInstanceID:
        strings = {lastSeparator == std::u16string::npos ? desc.instancePath : desc.instancePath.substr(lastSeparator + 1)};
        break;
    default:
        return irp->IoStatus.Status;
    }
    bool multi = IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType == BusQueryHardwareIDs ||
                 IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType == BusQueryCompatibleIDs;
    PWCHAR buffer = multi ? multiStringFromPool(strings) : nullptr;
    if (!multi) {
        std::size_t bytes = (strings[0].size() + 1) * sizeof(WCHAR);
        buffer = static_cast<PWCHAR>(ExAllocatePoolWithTag(PagedPool, bytes, kIdTag));
        if (buffer != nullptr) {
            std::memcpy(buffer, strings[0].data(), strings[0].size() * sizeof(WCHAR));
            buffer[strings[0].size()] = 0;
        }
    }
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(buffer);
    return STATUS_SUCCESS;
}

NTSTATUS queryCapabilities(const PhysicalDeviceDesc& desc, PIRP irp)
{
    PDEVICE_CAPABILITIES capabilities = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    if (capabilities == nullptr)
        return STATUS_INVALID_PARAMETER;
    capabilities->Address = (desc.location.device << 16) | desc.location.function;
    capabilities->UINumber = desc.location.device;
    capabilities->DeviceD1 = 0;
    capabilities->DeviceD2 = 0;
    capabilities->DeviceState[PowerSystemUnspecified] = PowerDeviceUnspecified;
    capabilities->DeviceState[PowerSystemWorking] = PowerDeviceD0;
    for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s)
        capabilities->DeviceState[s] = PowerDeviceD3;
    capabilities->SystemWake = PowerSystemUnspecified;
    capabilities->DeviceWake = PowerDeviceUnspecified;
    return STATUS_SUCCESS;
}

NTSTATUS targetRelation(PDEVICE_OBJECT pdo, PIRP irp)
{
    auto relations = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), kIdTag));
    if (relations == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    relations->Count = 1;
    relations->Objects[0] = pdo;
    ObReferenceObject(pdo);
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS pdoDispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    KernelState& state = requireState("PCI bus driver");
    PhysicalDeviceDesc desc;
    if (!state.devices.pdoDesc(deviceObject, desc))
        return invalidDeviceRequest(deviceObject, irp);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    switch (stack->MinorFunction) {
    case IRP_MN_READ_CONFIG:
    case IRP_MN_WRITE_CONFIG: {
        bool write = stack->MinorFunction == IRP_MN_WRITE_CONFIG;
        bool later = false;
        {
            std::lock_guard lock(state.devices.mutex);
            auto& record = state.devices.pdos[deviceObject];
            unsigned interval = state.devices.asyncConfigInterval;
            later = interval != 0 && (++record.configRequests % interval) == 0;
        }
        if (later) {
            IoMarkIrpPending(irp);
            state.work.beginAsync();
            state.work.enqueue(CriticalWorkQueue, nullptr, [&state, desc, irp, write] {
                answerConfig(desc, irp, write);
                IoCompleteRequest(irp, IO_NO_INCREMENT);
                state.work.endAsync();
            });
            return STATUS_PENDING;
        }
        status = answerConfig(desc, irp, write);
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        status = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_CAPABILITIES:
        status = queryCapabilities(desc, irp);
        break;
    case IRP_MN_QUERY_ID:
        status = queryId(desc, irp);
        break;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (stack->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation)
            status = targetRelation(deviceObject, irp);
        break;
    default:
        break;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS pdoDispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = irp->IoStatus.Status;
    if (stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER)
        status = STATUS_SUCCESS;
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace nt::detail
