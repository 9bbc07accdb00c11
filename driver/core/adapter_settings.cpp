// CAdapter: the settings block in the registry and the change event. PASSIVE_LEVEL.
#include "core/adapter.h"

#include "persist/endpoint_naming.h"
#include "persist/settings_store.h"

NTSTATUS CAdapter::SaveSettings(PVOID data, ULONG length)
{
    const NTSTATUS status = kestrel::WriteSettingsValue(m_KsDevice->PhysicalDeviceObject, data, length);
    // Clients re-read the settings on the event, so it goes out even when the write failed: the
    // block in memory holds the change either way.
    SignalSettingsChanged();
    return status;
}

void CAdapter::WriteMediaCategoryNames()
{
    kestrel::WriteMediaCategoryNames();
}

// The first id of the hardware-ID multi-string names the board in the endpoints' device strings.
NTSTATUS CAdapter::UpdateEndpointFormats(ULONG rate)
{
    return kestrel::UpdateEndpointFormats(m_HardwareId, rate);
}

NTSTATUS CAdapter::LoadSettings(PVOID data, ULONG length)
{
    return kestrel::ReadSettingsValue(m_KsDevice->PhysicalDeviceObject, data, length);
}
