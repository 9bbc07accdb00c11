// The class driver's IRP_MJ_PNP and IRP_MJ_POWER dispatch for KS functional device objects.
#include "device.h"
#include "driver_registry.h"

namespace ks::detail {
namespace {

NTSTATUS complete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The device state KS asks the minidriver about for a system state: working means D0, every
// sleeping or off state means D3 (the boards wake from nothing deeper).
DEVICE_POWER_STATE deviceStateFor(SYSTEM_POWER_STATE system) {
    return system == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
}

}  // namespace

NTSTATUS dispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::fromFunctionalDeviceObject(deviceObject);
    if (device == nullptr) {
        return complete(irp, STATUS_NO_SUCH_DEVICE);
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        return complete(irp, device->start(irp, stack->Parameters.StartDevice.AllocatedResourcesTranslated,
                                           stack->Parameters.StartDevice.AllocatedResources));
    case IRP_MN_QUERY_STOP_DEVICE:
        return complete(irp, device->queryStop(irp));
    case IRP_MN_CANCEL_STOP_DEVICE:
        device->cancelStop(irp);
        return complete(irp, STATUS_SUCCESS);
    case IRP_MN_STOP_DEVICE:
        device->stop(irp);
        return complete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_REMOVE_DEVICE:
        return complete(irp, device->queryRemove(irp));
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        device->cancelRemove(irp);
        return complete(irp, STATUS_SUCCESS);
    case IRP_MN_SURPRISE_REMOVAL:
        device->surpriseRemoval(irp);
        return complete(irp, STATUS_SUCCESS);
    case IRP_MN_REMOVE_DEVICE: {
        device->remove(irp);
        complete(irp, STATUS_SUCCESS);
        device->destroy();
        return STATUS_SUCCESS;
    }
    case IRP_MN_QUERY_CAPABILITIES:
        return complete(irp, device->queryCapabilities(
                                 irp, stack->Parameters.DeviceCapabilities.Capabilities));
    default:
        // Requests KS has no minidriver routine for keep the status the sender set.
        return complete(irp, irp->IoStatus.Status);
    }
}

NTSTATUS dispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::fromFunctionalDeviceObject(deviceObject);
    if (device == nullptr) {
        PoStartNextPowerIrp(irp);
        return complete(irp, STATUS_NO_SUCH_DEVICE);
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_SUCCESS;
    const bool system = stack->Parameters.Power.Type == SystemPowerState;
    switch (stack->MinorFunction) {
    case IRP_MN_QUERY_POWER:
        if (system) {
            const SYSTEM_POWER_STATE to = stack->Parameters.Power.State.SystemState;
            status = device->queryPower(irp, deviceStateFor(to), to,
                                        stack->Parameters.Power.ShutdownType);
        }
        break;
    case IRP_MN_SET_POWER:
        if (system) {
            device->setSystemPower(stack->Parameters.Power.State.SystemState);
        } else {
            device->setDevicePower(irp, stack->Parameters.Power.State.DeviceState);
        }
        break;
    default:
        status = irp->IoStatus.Status;
        break;
    }
    PoStartNextPowerIrp(irp);
    return complete(irp, status);
}

}  // namespace ks::detail
