#include "device_manager.h"

namespace nt::detail {

DeviceManager::DeviceManager()
{
    busDriver.name = u"\\Driver\\PCI";
    busDriver.object.Type = 4;  // IO_TYPE_DRIVER
    busDriver.object.Size = sizeof(DRIVER_OBJECT);
    busDriver.object.DriverExtension = &busDriver.extension;
    busDriver.extension.DriverObject = &busDriver.object;
    for (auto& dispatch : busDriver.object.MajorFunction)
        dispatch = invalidDeviceRequest;
    busDriver.object.MajorFunction[IRP_MJ_PNP] = pdoDispatchPnp;
    busDriver.object.MajorFunction[IRP_MJ_POWER] = pdoDispatchPower;
}

bool DeviceManager::isPdo(PDEVICE_OBJECT device)
{
    std::lock_guard lock(mutex);
    return pdos.count(device) != 0;
}

bool DeviceManager::pdoDesc(PDEVICE_OBJECT device, PhysicalDeviceDesc& desc)
{
    std::lock_guard lock(mutex);
    auto it = pdos.find(device);
    if (it == pdos.end())
        return false;
    desc = it->second.desc;
    return true;
}

PDEVICE_OBJECT DeviceManager::stackBottom(PDEVICE_OBJECT device)
{
    std::lock_guard lock(mutex);
    while (device != nullptr && pdos.count(device) == 0) {
        auto it = devices.find(device);
        device = it == devices.end() ? nullptr : it->second.lower;
    }
    return device;
}

}  // namespace nt::detail
