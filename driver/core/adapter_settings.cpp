// CAdapter: the settings block in the registry and the change event. PASSIVE_LEVEL.
#include "core/adapter.h"

#include "persist/settings_store.h"

NTSTATUS CAdapter::SaveSettings(PVOID data, ULONG length)
{
    const NTSTATUS status = kestrel::WriteSettingsValue(m_KsDevice->PhysicalDeviceObject, data, length);
    // Clients re-read the settings on the event, so it goes out even when the write failed: the
    // block in memory holds the change either way.
    SignalSettingsChanged();
    return status;
}

NTSTATUS CAdapter::LoadSettings(PVOID data, ULONG length)
{
    return kestrel::ReadSettingsValue(m_KsDevice->PhysicalDeviceObject, data, length);
}
