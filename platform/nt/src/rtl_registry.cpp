// Rtl registry helpers with paths relative to the well-known roots.
#include "registry_support.h"
#include "unicode.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

constexpr ULONG kRelativeToMask = 0x0000FFFF;

// Resolves relativeTo + path to an open key handle; ownsHandle tells whether the caller
// must close it.
NTSTATUS resolve(KernelState& state, ULONG relativeTo, PCWSTR path, bool create, ACCESS_MASK access, HANDLE& handle,
                 bool& ownsHandle)
{
    ownsHandle = false;
    if (relativeTo & RTL_REGISTRY_HANDLE) {
        handle = const_cast<PWSTR>(path);
        registry::KeyRef key;
        ACCESS_MASK granted;
        return keyFromHandle(state, handle, key, granted);
    }
    std::u16string base;
    switch (relativeTo & kRelativeToMask) {
    case RTL_REGISTRY_ABSOLUTE: break;
    case RTL_REGISTRY_SERVICES: base = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services"; break;
    case RTL_REGISTRY_CONTROL: base = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control"; break;
    case RTL_REGISTRY_WINDOWS_NT: base = u"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion"; break;
    case RTL_REGISTRY_DEVICEMAP: base = u"\\Registry\\Machine\\Hardware\\DeviceMap"; break;
    case RTL_REGISTRY_USER: base = u"\\Registry\\User\\.Default"; break;
    default: return STATUS_INVALID_PARAMETER;
    }
    std::u16string relative = fromWide(path);
    std::u16string full = base;
    if (!relative.empty()) {
        if (!full.empty() && relative.front() != u'\\')
            full += u'\\';
        full += relative;
    }
    NTSTATUS status = openKeyHandle(state, nullptr, full, create, access, &handle, nullptr);
    ownsHandle = NT_SUCCESS(status);
    return status;
}

}  // namespace

NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType, PVOID valueData,
                               ULONG valueLength)
{
    KernelState& state = requireState("RtlWriteRegistryValue");
    if (!registryCallAllowed("RtlWriteRegistryValue"))
        return STATUS_INVALID_DEVICE_STATE;
    HANDLE key;
    bool owns;
    NTSTATUS status = resolve(state, relativeTo, path, false, KEY_SET_VALUE, key, owns);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    status = ZwSetValueKey(key, &name, 0, valueType, valueData, valueLength);
    if (owns)
        closeKeyHandle(state, key);
    return status;
}

NTSTATUS RtlCheckRegistryKey(ULONG relativeTo, PWSTR path)
{
    KernelState& state = requireState("RtlCheckRegistryKey");
    if (!registryCallAllowed("RtlCheckRegistryKey"))
        return STATUS_INVALID_DEVICE_STATE;
    HANDLE key;
    bool owns;
    NTSTATUS status = resolve(state, relativeTo, path, false, KEY_READ, key, owns);
    if (owns)
        closeKeyHandle(state, key);
    return status;
}

NTSTATUS RtlCreateRegistryKey(ULONG relativeTo, PWSTR path)
{
    KernelState& state = requireState("RtlCreateRegistryKey");
    if (!registryCallAllowed("RtlCreateRegistryKey"))
        return STATUS_INVALID_DEVICE_STATE;
    HANDLE key;
    bool owns;
    NTSTATUS status = resolve(state, relativeTo, path, true, KEY_ALL_ACCESS, key, owns);
    if (owns)
        closeKeyHandle(state, key);
    return status;
}

NTSTATUS RtlDeleteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName)
{
    KernelState& state = requireState("RtlDeleteRegistryValue");
    if (!registryCallAllowed("RtlDeleteRegistryValue"))
        return STATUS_INVALID_DEVICE_STATE;
    HANDLE key;
    bool owns;
    NTSTATUS status = resolve(state, relativeTo, path, false, KEY_SET_VALUE, key, owns);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    status = ZwDeleteValueKey(key, &name);
    if (owns)
        closeKeyHandle(state, key);
    return status;
}
