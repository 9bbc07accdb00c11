// "MIXER SETTINGS" in the board's hardware key.

#include "persist/settings_store.h"

#include "core/pool.h"
#include "persist/registry_key.h"

namespace kestrel {
namespace {

constexpr ULONG kQueryBufferBytes = 1024;
const WCHAR kSettingsValueName[] = u"MIXER SETTINGS";

}  // namespace

NTSTATUS ReadSettingsValue(PDEVICE_OBJECT pdo, void* data, ULONG length)
{
    if (pdo == nullptr || data == nullptr)
        return STATUS_INVALID_PARAMETER;
    RegistryKey key;
    NTSTATUS status = key.OpenDeviceKey(pdo, KEY_READ);
    if (!NT_SUCCESS(status))
        return status;

    PoolBlock buffer(PagedPool, kQueryBufferBytes);
    if (buffer.Get() == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, kSettingsValueName);
    ULONG resultLength = 0;
    status = ZwQueryValueKey(key.Get(), &name, KeyValuePartialInformation, buffer.Get(), kQueryBufferBytes,
                             &resultLength);
    if (!NT_SUCCESS(status))
        return status;  // also a value too long for the buffer (STATUS_BUFFER_OVERFLOW)

    const auto* info = static_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.Get());
    const ULONG copied = info->DataLength < length ? info->DataLength : length;
    RtlZeroMemory(data, length);
    RtlCopyMemory(data, info->Data, copied);
    return STATUS_SUCCESS;
}

NTSTATUS WriteSettingsValue(PDEVICE_OBJECT pdo, const void* data, ULONG length)
{
    if (pdo == nullptr || data == nullptr)
        return STATUS_INVALID_PARAMETER;
    RegistryKey key;
    NTSTATUS status = key.OpenDeviceKey(pdo, KEY_WRITE);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, kSettingsValueName);
    return ZwSetValueKey(key.Get(), &name, 0, REG_BINARY, const_cast<void*>(data), length);
}

}  // namespace kestrel
