#include "ks/pnp_manager.h"

#include "device.h"

namespace ks {
namespace {

// Completion routine of every request the manager sends: the manager owns the IRP, so the
// I/O manager must stop here and leave it to us.
NTSTATUS onRequestComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

DEVICE_CAPABILITIES defaultCapabilities() {
    DEVICE_CAPABILITIES caps{};
    caps.Size = sizeof(DEVICE_CAPABILITIES);
    caps.Version = 1;
    caps.Address = MAXULONG;
    caps.UINumber = MAXULONG;
    caps.DeviceState[PowerSystemUnspecified] = PowerDeviceUnspecified;
    caps.DeviceState[PowerSystemWorking] = PowerDeviceD0;
    for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s) {
        caps.DeviceState[s] = PowerDeviceD3;
    }
    caps.SystemWake = PowerSystemUnspecified;
    caps.DeviceWake = PowerDeviceUnspecified;
    return caps;
}

}  // namespace

PnpManager::PnpManager(PDRIVER_OBJECT driver) : driver_(driver) {}

PnpManager::~PnpManager() {
    for (auto& [pdo, node] : nodes_) {
        if (ksDevice(pdo) != nullptr) {
            remove(pdo);
        }
    }
}

PnpManager::Node* PnpManager::node(PDEVICE_OBJECT pdo) {
    auto found = nodes_.find(pdo);
    return found == nodes_.end() ? nullptr : &found->second;
}

PKSDEVICE PnpManager::ksDevice(PDEVICE_OBJECT pdo) const {
    if (pdo == nullptr || pdo->AttachedDevice == nullptr) {
        return nullptr;
    }
    return KsGetDeviceForDeviceObject(pdo->AttachedDevice);
}

NTSTATUS PnpManager::addDevice(PDEVICE_OBJECT pdo, BusInterface bus) {
    if (driver_ == nullptr || driver_->DriverExtension == nullptr ||
        driver_->DriverExtension->AddDevice == nullptr || pdo == nullptr) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (present(pdo)) {
        return STATUS_OBJECT_NAME_COLLISION;
    }
    NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, pdo);
    if (NT_SUCCESS(status)) {
        nodes_[pdo] = Node{std::move(bus), {}};
    }
    return status;
}

NTSTATUS PnpManager::send(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor, const FillStack& fill) {
    if (!present(pdo)) {
        return STATUS_NO_SUCH_DEVICE;
    }
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // PnP requests start out "not supported", so a request nobody handles reports that.
    irp->IoStatus.Status = major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->MinorFunction = minor;
    if (fill) {
        fill(*stack);
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, onRequestComplete, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = major == IRP_MJ_POWER ? PoCallDriver(top, irp) : IoCallDriver(top, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return status;
}

NTSTATUS PnpManager::start(PDEVICE_OBJECT pdo, const DeviceResources& resources,
                           ResourceFault fault) {
    Node* n = node(pdo);
    if (n == nullptr || !present(pdo)) {
        return STATUS_NO_SUCH_DEVICE;
    }
    n->resources = resources;
    FaultedResources given = applyFault(resources, fault);
    PCM_RESOURCE_LIST raw = given.present ? given.resources.raw.get() : nullptr;
    PCM_RESOURCE_LIST translated = given.present ? given.resources.translated.get() : nullptr;
    // The bus leaves the power state alone at start: a function the firmware left in D3 stays
    // there until a driver does something about it.
    NTSTATUS status = send(pdo, IRP_MJ_PNP, IRP_MN_START_DEVICE, [&](IO_STACK_LOCATION& s) {
        s.Parameters.StartDevice.AllocatedResources = raw;
        s.Parameters.StartDevice.AllocatedResourcesTranslated = translated;
    });
    if (!NT_SUCCESS(status) && removeAfterFailedStart_) {
        remove(pdo);
    }
    return status;
}

NTSTATUS PnpManager::queryStop(PDEVICE_OBJECT pdo) {
    return send(pdo, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE, nullptr);
}

void PnpManager::cancelStop(PDEVICE_OBJECT pdo) {
    send(pdo, IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE, nullptr);
}

void PnpManager::stop(PDEVICE_OBJECT pdo) { send(pdo, IRP_MJ_PNP, IRP_MN_STOP_DEVICE, nullptr); }

NTSTATUS PnpManager::queryRemove(PDEVICE_OBJECT pdo) {
    return send(pdo, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE, nullptr);
}

void PnpManager::cancelRemove(PDEVICE_OBJECT pdo) {
    send(pdo, IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE, nullptr);
}

void PnpManager::remove(PDEVICE_OBJECT pdo) {
    send(pdo, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, nullptr);
}

void PnpManager::surpriseRemoval(PDEVICE_OBJECT pdo) {
    send(pdo, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, nullptr);
}

NTSTATUS PnpManager::stopDevice(PDEVICE_OBJECT pdo) {
    NTSTATUS status = queryStop(pdo);
    if (!NT_SUCCESS(status)) {
        cancelStop(pdo);
        return status;
    }
    stop(pdo);
    return STATUS_SUCCESS;
}

NTSTATUS PnpManager::removeDevice(PDEVICE_OBJECT pdo) {
    NTSTATUS status = queryRemove(pdo);
    if (!NT_SUCCESS(status)) {
        cancelRemove(pdo);
        return status;
    }
    remove(pdo);
    return STATUS_SUCCESS;
}

void PnpManager::surpriseRemove(PDEVICE_OBJECT pdo) {
    surpriseRemoval(pdo);
    remove(pdo);
}

NTSTATUS PnpManager::queryCapabilities(PDEVICE_OBJECT pdo, DEVICE_CAPABILITIES& capabilities) {
    Node* n = node(pdo);
    if (n == nullptr) {
        return STATUS_NO_SUCH_DEVICE;
    }
    capabilities = n->bus.capabilities.value_or(defaultCapabilities());
    return send(pdo, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, [&](IO_STACK_LOCATION& s) {
        s.Parameters.DeviceCapabilities.Capabilities = &capabilities;
    });
}

NTSTATUS PnpManager::querySystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state,
                                      POWER_ACTION action) {
    return send(pdo, IRP_MJ_POWER, IRP_MN_QUERY_POWER, [&](IO_STACK_LOCATION& s) {
        s.Parameters.Power.Type = SystemPowerState;
        s.Parameters.Power.State.SystemState = state;
        s.Parameters.Power.ShutdownType = action;
    });
}

NTSTATUS PnpManager::setSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state) {
    return send(pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, [&](IO_STACK_LOCATION& s) {
        s.Parameters.Power.Type = SystemPowerState;
        s.Parameters.Power.State.SystemState = state;
        s.Parameters.Power.ShutdownType =
            state == PowerSystemWorking ? PowerActionNone : PowerActionSleep;
    });
}

NTSTATUS PnpManager::setDevicePower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state) {
    return send(pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, [&](IO_STACK_LOCATION& s) {
        s.Parameters.Power.Type = DevicePowerState;
        s.Parameters.Power.State.DeviceState = state;
        s.Parameters.Power.ShutdownType = PowerActionNone;
    });
}

NTSTATUS PnpManager::sleep(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state) {
    NTSTATUS status = querySystemPower(pdo, state, PowerActionSleep);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    status = setSystemPower(pdo, state);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    status = setDevicePower(pdo, PowerDeviceD3);
    // Powering down, the function driver goes first and the bus last.
    busSetPower(pdo, PowerDeviceD3);
    return status;
}

NTSTATUS PnpManager::wake(PDEVICE_OBJECT pdo) {
    NTSTATUS status = setSystemPower(pdo, PowerSystemWorking);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // Powering up, the bus goes first.
    busSetPower(pdo, PowerDeviceD0);
    return setDevicePower(pdo, PowerDeviceD0);
}

void PnpManager::busSetPower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state) {
    Node* n = node(pdo);
    if (n != nullptr && n->bus.setPowerState) {
        n->bus.setPowerState(state);
    }
}

}  // namespace ks
