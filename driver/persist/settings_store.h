#pragma once
// The registry store of the settings block: the REG_BINARY value "MIXER SETTINGS" in the board's
// hardware key (IoOpenDeviceRegistryKey with PLUGPLAY_REGKEY_DEVICE). The adapter's LoadSettings
// and SaveSettings call these. PASSIVE_LEVEL only.

#include <ntddk.h>

namespace kestrel {

// Reads the stored value into data. On success the first `length` bytes of data hold the value's
// first bytes, and bytes beyond a shorter value are zero; the value's type is not checked. Fails
// (data unchanged) when the key or the value cannot be read, or the value does not fit the
// 1024-byte query buffer.
NTSTATUS ReadSettingsValue(PDEVICE_OBJECT pdo, void* data, ULONG length);

// Replaces the value with `length` bytes of data. Returns the registry status.
NTSTATUS WriteSettingsValue(PDEVICE_OBJECT pdo, const void* data, ULONG length);

}  // namespace kestrel
