#pragma once
// A registry key handle that is closed when it goes out of scope. PASSIVE_LEVEL.

#include <ntddk.h>

namespace kestrel {

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (m_Handle != nullptr)
            ZwClose(m_Handle);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The device's hardware key (PLUGPLAY_REGKEY_DEVICE).
    NTSTATUS OpenDeviceKey(PDEVICE_OBJECT pdo, ACCESS_MASK access)
    {
        return IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE, access, &m_Handle);
    }
    // A key by its absolute name ("\Registry\Machine\...").
    NTSTATUS Open(PUNICODE_STRING name, ACCESS_MASK access)
    {
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        return ZwOpenKey(&m_Handle, access, &attributes);
    }
    HANDLE Get() const { return m_Handle; }

private:
    HANDLE m_Handle = nullptr;
};

}  // namespace kestrel
