// Loading and saving the board's settings block through the adapter, which keeps it in the
// registry value "MIXER SETTINGS". PASSIVE_LEVEL.

#include "board/envy24_hardware.h"
#include "board/settings_guard.h"
#include "core/adapter.h"

using namespace kestrel;

// A block that cannot be read gives the defaults. Loading does not write them back, but the
// start that follows does: its re-application of the stored rate and clock source saves the
// block, so a fresh board has its defaults in the registry from its first start on. The stored
// rate becomes the current rate and the stored buffer size the adapter's.
void CEnvy24Hardware::LoadSettingsOrDefaults()
{
    RtlZeroMemory(&m_Settings, sizeof(m_Settings));
    if (m_Adapter == nullptr || !NT_SUCCESS(m_Adapter->LoadSettings(&m_Settings, kSettingsBlockSize)))
        FillDefaultSettings(m_Settings);
    // A stored value too short to reach the rate field (or a rate this board cannot run) would
    // leave the board without a rate; it keeps the default one instead.
    if (!NT_SUCCESS(IsSampleRateSupported(m_Settings.SampleRate)))
        m_Settings.SampleRate = kDefaultSampleRate;
    m_CurrentRate = m_Settings.SampleRate;
    if (m_Adapter != nullptr)
        m_Adapter->SetBufferSize(static_cast<LONG>(m_Settings.BufferSize));
}

// Writes the whole block; the result is the registry status. A failed save keeps the block in
// memory as it is.
NTSTATUS CEnvy24Hardware::SaveSettings()
{
    SettingsGuard settingsGuard(m_SerialLock);
    ++m_SaveCount;
    if (m_Adapter == nullptr)
        return STATUS_UNSUCCESSFUL;
    return m_Adapter->SaveSettings(&m_Settings, kSettingsBlockSize);
}
