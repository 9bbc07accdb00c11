#pragma once
// Driver objects, device objects and the PCI bus driver's physical device objects, with
// the device interfaces registered on them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nt/kernel.h"

namespace nt::detail {

struct DriverRecord {
    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::u16string name;
    std::u16string serviceKey;
    std::u16string registryPath;
    UNICODE_STRING registryPathString{};
};

struct DeviceRecord {
    std::unique_ptr<std::uint8_t[]> storage;  // DEVICE_OBJECT followed by the extension
    std::size_t extensionSize = 0;
    PDEVICE_OBJECT lower = nullptr;  // the device this one is attached to
    bool deleted = false;
    std::u16string name;
};

struct PdoRecord {
    PhysicalDeviceDesc desc;
    unsigned configRequests = 0;
};

struct InterfaceRecord {
    Kernel::DeviceInterface info;
    std::string keyPath;  // kernel path of the interface's reference-string key
};

class DeviceManager {
public:
    DeviceManager();

    std::mutex mutex;
    DriverRecord busDriver;
    std::vector<std::unique_ptr<DriverRecord>> drivers;
    std::map<PDEVICE_OBJECT, DeviceRecord> devices;
    std::map<PDEVICE_OBJECT, PdoRecord> pdos;
    std::set<std::u16string> names;
    std::vector<InterfaceRecord> interfaces;
    unsigned asyncConfigInterval = 3;

    bool isPdo(PDEVICE_OBJECT device);
    // Copy of a PDO's description; false when device is no PDO.
    bool pdoDesc(PDEVICE_OBJECT device, PhysicalDeviceDesc& desc);
    // The stack's physical device object below device, or nullptr.
    PDEVICE_OBJECT stackBottom(PDEVICE_OBJECT device);
};

// Default dispatch routine of every major function a driver leaves empty.
NTSTATUS invalidDeviceRequest(PDEVICE_OBJECT deviceObject, PIRP irp);
// The bus driver's dispatch routines (pdo.cpp).
NTSTATUS pdoDispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS pdoDispatchPower(PDEVICE_OBJECT deviceObject, PIRP irp);

// Creates a device object for driver (IoCreateDevice without the IRQL rules).
NTSTATUS createDeviceObject(KernelState& state, PDRIVER_OBJECT driver, ULONG extensionSize, const std::u16string& name,
                            DEVICE_TYPE type, ULONG characteristics, PDEVICE_OBJECT* device);
// Unlinks and marks deleted; storage goes when the last reference drops.
void deleteDeviceObject(KernelState& state, PDEVICE_OBJECT device);

}  // namespace nt::detail
