// Device objects, device stacks and object references.
#include <cstring>

#include "kernel_state.h"
#include "memory_release.h"
#include "unicode.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

_OBJECT_TYPE eventType{"Event"};
_OBJECT_TYPE fileType{"File"};
_OBJECT_TYPE threadType{"Thread"};
_OBJECT_TYPE deviceType{"Device"};
POBJECT_TYPE eventTypePointer = &eventType;
POBJECT_TYPE fileTypePointer = &fileType;
POBJECT_TYPE threadTypePointer = &threadType;

constexpr CSHORT kIoTypeDevice = 3;
constexpr std::size_t kExtensionAlignment = 16;

std::size_t extensionOffset()
{
    return (sizeof(DEVICE_OBJECT) + kExtensionAlignment - 1) / kExtensionAlignment * kExtensionAlignment;
}

}  // namespace

POBJECT_TYPE* ExEventObjectType = &eventTypePointer;
POBJECT_TYPE* IoFileObjectType = &fileTypePointer;
POBJECT_TYPE* PsThreadType = &threadTypePointer;
POBJECT_TYPE IoDeviceObjectType = &deviceType;

namespace nt::detail {

NTSTATUS invalidDeviceRequest(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS createDeviceObject(KernelState& state, PDRIVER_OBJECT driver, ULONG extensionSize, const std::u16string& name,
                            DEVICE_TYPE type, ULONG characteristics, PDEVICE_OBJECT* device)
{
    std::size_t total = extensionOffset() + extensionSize;
    auto storage = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[total]);
    if (!storage)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(storage.get(), 0, total);
    auto object = reinterpret_cast<PDEVICE_OBJECT>(storage.get());
    object->Type = kIoTypeDevice;
    object->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + extensionSize);
    object->ReferenceCount = 0;
    object->DriverObject = driver;
    object->DeviceExtension = extensionSize != 0 ? storage.get() + extensionOffset() : nullptr;
    object->DeviceType = type;
    object->Characteristics = characteristics;
    object->StackSize = 1;
    object->Flags = DO_DEVICE_INITIALIZING | (name.empty() ? 0 : DO_DEVICE_HAS_NAME);
    KeInitializeEvent(&object->DeviceLock, SynchronizationEvent, TRUE);
    {
        std::lock_guard lock(state.devices.mutex);
        if (!name.empty() && !state.devices.names.insert(name).second)
            return STATUS_OBJECT_NAME_COLLISION;
        DeviceRecord record;
        record.storage = std::move(storage);
        record.extensionSize = extensionSize;
        record.name = name;
        state.devices.devices.emplace(object, std::move(record));
        object->NextDevice = driver->DeviceObject;
        driver->DeviceObject = object;
    }
    state.objects.add(object, IoDeviceObjectType, 1, [&state, object] {
        std::unique_ptr<std::uint8_t[]> storage;
        std::size_t size = 0;
        {
            std::lock_guard lock(state.devices.mutex);
            auto it = state.devices.devices.find(object);
            if (it == state.devices.devices.end())
                return;
            size = extensionOffset() + it->second.extensionSize;
            storage = std::move(it->second.storage);
            state.devices.devices.erase(it);
        }
        checkMemoryRelease(state, storage.get(), size, "device object");
    });
    *device = object;
    return STATUS_SUCCESS;
}

void deleteDeviceObject(KernelState& state, PDEVICE_OBJECT device)
{
    {
        std::lock_guard lock(state.devices.mutex);
        auto it = state.devices.devices.find(device);
        if (it == state.devices.devices.end() || it->second.deleted) {
            nt::Verifier::report(nt::FindingKind::BadPointer, "IoDeleteDevice of " + hexPointer(device) +
                                                                  ", which is no live device object");
            return;
        }
        if (it->second.lower != nullptr)
            nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoDeleteDevice of " + hexPointer(device) +
                                                                 " while it is still attached to a lower device");
        if (device->AttachedDevice != nullptr)
            nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoDeleteDevice of " + hexPointer(device) +
                                                                 " while a device is attached on top of it");
        it->second.deleted = true;
        if (!it->second.name.empty())
            state.devices.names.erase(it->second.name);
        PDRIVER_OBJECT driver = device->DriverObject;
        for (PDEVICE_OBJECT* link = &driver->DeviceObject; *link != nullptr; link = &(*link)->NextDevice)
            if (*link == device) {
                *link = device->NextDevice;
                break;
            }
    }
    state.objects.dereference(device);
}

}  // namespace nt::detail

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                        DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* deviceObject)
{
    KernelState& state = requireState("IoCreateDevice");
    checkIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice");
    if (driverObject == nullptr || deviceObject == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::u16string name = deviceName != nullptr ? fromUnicodeString(*deviceName) : std::u16string();
    NTSTATUS status =
        createDeviceObject(state, driverObject, deviceExtensionSize, name, deviceType, deviceCharacteristics, deviceObject);
    if (NT_SUCCESS(status) && exclusive)
        (*deviceObject)->Flags |= DO_EXCLUSIVE;
    return status;
}

void IoDeleteDevice(PDEVICE_OBJECT deviceObject)
{
    KernelState& state = requireState("IoDeleteDevice");
    checkIrqlAtMost(PASSIVE_LEVEL, "IoDeleteDevice");
    deleteDeviceObject(state, deviceObject);
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT deviceObject)
{
    PDEVICE_OBJECT top = deviceObject;
    while (top->AttachedDevice != nullptr)
        top = top->AttachedDevice;
    return top;
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice, PDEVICE_OBJECT targetDevice)
{
    KernelState& state = requireState("IoAttachDeviceToDeviceStack");
    checkIrqlAtMost(PASSIVE_LEVEL, "IoAttachDeviceToDeviceStack");
    if (sourceDevice == nullptr || targetDevice == nullptr)
        return nullptr;
    std::lock_guard lock(state.devices.mutex);
    auto source = state.devices.devices.find(sourceDevice);
    if (source == state.devices.devices.end() || source->second.lower != nullptr)
        return nullptr;
    PDEVICE_OBJECT top = IoGetAttachedDevice(targetDevice);
    top->AttachedDevice = sourceDevice;
    sourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    sourceDevice->AlignmentRequirement = top->AlignmentRequirement;
    source->second.lower = top;
    return top;
}

void IoDetachDevice(PDEVICE_OBJECT targetDevice)
{
    KernelState& state = requireState("IoDetachDevice");
    checkIrqlAtMost(PASSIVE_LEVEL, "IoDetachDevice");
    std::lock_guard lock(state.devices.mutex);
    PDEVICE_OBJECT attached = targetDevice->AttachedDevice;
    if (attached == nullptr) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, "IoDetachDevice of " + hexPointer(targetDevice) +
                                                             " with nothing attached");
        return;
    }
    auto it = state.devices.devices.find(attached);
    if (it != state.devices.devices.end())
        it->second.lower = nullptr;
    targetDevice->AttachedDevice = nullptr;
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT deviceObject)
{
    PDEVICE_OBJECT top;
    {
        KernelState& state = requireState("IoGetAttachedDeviceReference");
        std::lock_guard lock(state.devices.mutex);
        top = IoGetAttachedDevice(deviceObject);
    }
    ObReferenceObject(top);
    return top;
}

void ObReferenceObject(PVOID object)
{
    KernelState& state = requireState("ObReferenceObject");
    if (!state.objects.reference(object))
        nt::Verifier::report(nt::FindingKind::BadPointer, "ObReferenceObject of " + hexPointer(object) +
                                                              ", which is no kernel object");
}

void ObDereferenceObject(PVOID object)
{
    KernelState& state = requireState("ObDereferenceObject");
    checkIrqlAtMost(DISPATCH_LEVEL, "ObDereferenceObject");
    if (state.objects.dereference(object) == ObjectManager::Release::Unknown)
        nt::Verifier::report(nt::FindingKind::BadPointer, "ObDereferenceObject of " + hexPointer(object) +
                                                              ", which is no kernel object or has no references left");
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType,
                                   KPROCESSOR_MODE accessMode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION handleInformation)
{
    KernelState& state = requireState("ObReferenceObjectByHandle");
    checkIrqlAtMost(PASSIVE_LEVEL, "ObReferenceObjectByHandle");
    if (object == nullptr)
        return STATUS_INVALID_PARAMETER;
    *object = nullptr;
    HandleTable::Entry entry;
    if (!state.handles.lookup(handle, entry) || entry.kind != HandleTable::Kind::Object)
        return STATUS_INVALID_HANDLE;
    if (objectType != nullptr && entry.type != objectType)
        return STATUS_OBJECT_TYPE_MISMATCH;
    if (!state.objects.reference(entry.object))
        return STATUS_INVALID_HANDLE;
    *object = entry.object;
    if (handleInformation != nullptr) {
        handleInformation->HandleAttributes = 0;
        handleInformation->GrantedAccess = entry.access;
    }
    return STATUS_SUCCESS;
}
