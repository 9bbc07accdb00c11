// Device properties and registry keys of physical device objects, and the WDM version.
#include <cstring>

#include "registry_support.h"
#include "unicode.h"
#include "verifier_checks.h"

using namespace nt::detail;
using nt::PhysicalDeviceDesc;

namespace {

const char16_t* const kEnumRoot = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum\\";
const char16_t* const kClassRoot = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Class\\";

std::vector<std::uint8_t> multiString(const std::vector<std::u16string>& strings)
{
    std::u16string joined;
    for (const auto& s : strings) {
        joined += s;
        joined += u'\0';
    }
    joined += u'\0';
    std::vector<std::uint8_t> bytes(joined.size() * sizeof(char16_t));
    std::memcpy(bytes.data(), joined.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> zString(const std::u16string& text)
{
    std::u16string terminated = text;
    terminated.push_back(u'\0');
    std::vector<std::uint8_t> bytes(terminated.size() * sizeof(char16_t));
    std::memcpy(bytes.data(), terminated.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> dword(ULONG value)
{
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

bool propertyBytes(const PhysicalDeviceDesc& desc, DEVICE_REGISTRY_PROPERTY property, std::vector<std::uint8_t>& bytes)
{
    switch (property) {
    case DevicePropertyDeviceDescription:
    case DevicePropertyFriendlyName:
        bytes = zString(desc.description);
        return true;
    case DevicePropertyHardwareID:
        bytes = multiString(desc.hardwareIds);
        return true;
    case DevicePropertyCompatibleIDs:
        bytes = multiString(desc.compatibleIds);
        return true;
    case DevicePropertyDriverKeyName:
        bytes = zString(desc.driverKey);
        return true;
    case DevicePropertyClassGuid:
        bytes = zString(desc.driverKey.substr(0, desc.driverKey.find(u'\\')));
        return true;
    case DevicePropertyLocationInformation: {
        std::string text = "PCI bus " + std::to_string(desc.location.bus) + ", device " +
                           std::to_string(desc.location.device) + ", function " + std::to_string(desc.location.function);
        bytes = zString(fromUtf8(text));
        return true;
    }
    case DevicePropertyEnumeratorName:
        bytes = zString(u"PCI");
        return true;
    case DevicePropertyLegacyBusType:
        bytes = dword(PCIBus);
        return true;
    case DevicePropertyBusNumber:
        bytes = dword(desc.location.bus);
        return true;
    case DevicePropertyAddress:
        bytes = dword((desc.location.device << 16) | desc.location.function);
        return true;
    case DevicePropertyUINumber:
        bytes = dword(desc.location.device);
        return true;
    default:
        return false;
    }
}

bool requirePdo(KernelState& state, PDEVICE_OBJECT device, PhysicalDeviceDesc& desc, const char* routine)
{
    if (device != nullptr && state.devices.pdoDesc(device, desc))
        return true;
    nt::Verifier::report(nt::FindingKind::ApiMisuse, std::string(routine) + " on " + hexPointer(device) +
                                                         ", which is no physical device object");
    return false;
}

}  // namespace

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty, ULONG bufferLength,
                             PVOID propertyBuffer, PULONG resultLength)
{
    KernelState& state = requireState("IoGetDeviceProperty");
    checkIrqlAtMost(PASSIVE_LEVEL, "IoGetDeviceProperty");
    PhysicalDeviceDesc desc;
    if (!requirePdo(state, deviceObject, desc, "IoGetDeviceProperty"))
        return STATUS_INVALID_DEVICE_REQUEST;
    if (resultLength == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::vector<std::uint8_t> bytes;
    if (!propertyBytes(desc, deviceProperty, bytes))
        return STATUS_INVALID_PARAMETER_2;
    *resultLength = static_cast<ULONG>(bytes.size());
    if (bufferLength < bytes.size() || propertyBuffer == nullptr)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(propertyBuffer, bytes.data(), bytes.size());
    return STATUS_SUCCESS;
}

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT deviceObject, ULONG devInstKeyType, ACCESS_MASK desiredAccess,
                                 PHANDLE devInstRegKey)
{
    KernelState& state = requireState("IoOpenDeviceRegistryKey");
    if (!checkIrqlAtMost(PASSIVE_LEVEL, "IoOpenDeviceRegistryKey"))
        return STATUS_INVALID_DEVICE_STATE;
    PhysicalDeviceDesc desc;
    if (!requirePdo(state, deviceObject, desc, "IoOpenDeviceRegistryKey"))
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string path;
    if (devInstKeyType == PLUGPLAY_REGKEY_DEVICE)
        path = kEnumRoot + desc.instancePath + u"\\Device Parameters";
    else if (devInstKeyType == PLUGPLAY_REGKEY_DRIVER)
        path = kClassRoot + desc.driverKey;
    else
        return STATUS_INVALID_PARAMETER;
    return openKeyHandle(state, nullptr, path, true, desiredAccess, devInstRegKey, nullptr);
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR majorVersion, UCHAR minorVersion)
{
    KernelState& state = requireState("IoIsWdmVersionAvailable");
    unsigned major = 1;
    unsigned minor = 0x20;
    switch (state.os) {
    case nt::OsVersion::Windows2000: minor = 0x10; break;
    case nt::OsVersion::WindowsXP: minor = 0x20; break;
    case nt::OsVersion::WindowsVista:
    case nt::OsVersion::Windows7:
        major = 6;
        minor = 0;
        break;
    }
    if (majorVersion != major)
        return majorVersion < major ? TRUE : FALSE;
    return minorVersion <= minor ? TRUE : FALSE;
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation)
{
    KernelState& state = requireState("RtlGetVersion");
    if (versionInformation == nullptr)
        return STATUS_INVALID_PARAMETER;
    struct Release {
        ULONG major, minor, build;
    };
    Release release{5, 1, 2600};
    switch (state.os) {
    case nt::OsVersion::Windows2000: release = {5, 0, 2195}; break;
    case nt::OsVersion::WindowsXP: release = {5, 1, 2600}; break;
    case nt::OsVersion::WindowsVista: release = {6, 0, 6002}; break;
    case nt::OsVersion::Windows7: release = {6, 1, 7601}; break;
    }
    versionInformation->dwMajorVersion = release.major;
    versionInformation->dwMinorVersion = release.minor;
    versionInformation->dwBuildNumber = release.build;
    versionInformation->dwPlatformId = 2;  // VER_PLATFORM_WIN32_NT
    versionInformation->szCSDVersion[0] = 0;
    return STATUS_SUCCESS;
}
