#pragma once
// Device nodes behind SetupAPI's device-information sets (setupapi_devices.cpp): interfaces of
// absent devices read from the registry, device instance numbers, device removal.

#include <setupapi.h>

#include <string>
#include <vector>

#include "win32/connection.h"

namespace win32::detail {

// Whether a set handle is one SetupDiGetClassDevsA returned and is not destroyed (setupapi.cpp).
bool isLiveDeviceInfoSet(HDEVINFO set);

// Adds the interfaces of the class registered in the registry that `interfaces` does not list
// yet (devices that are not present), as disabled.
void appendRegisteredInterfaces(const GUID& classGuid, std::vector<win32::InterfaceRecord>& interfaces);
// The device instance path an interface path belongs to ("\\?\pci#ven_...#3&...#{guid}\ref" ->
// "pci\ven_...\3&..."), empty when the path has no such form.
std::string instanceOfInterfacePath(const std::string& path);
// Fills a device's information record; false with ERROR_INVALID_USER_BUFFER on a bad cbSize.
bool fillDeviceInfo(const std::string& interfacePath, PSP_DEVINFO_DATA info);

}  // namespace win32::detail
