#include "board/envy24_hardware.h"
#include "board/settings_guard.h"

CEnvy24Hardware::CEnvy24Hardware(CAdapter* adapter) : CHardware(adapter)
{
    // Until detection runs the board is taken for the largest model with the whole rate table.
    m_CaptureChannels = 12;
    m_PlaybackChannels = 10;
    m_ModelCode = kestrel::kModelOrvikTarn;
    m_LowestRateIndex = 0;
    m_HighestRateIndex = 13;
    // The cursors are read by the deferred procedure with interlocked operations; start them the
    // same way.
    for (auto& set : m_Cursors) {
        for (volatile LONG& cursor : set)
            InterlockedExchange(&cursor, 0);
    }
    m_RecordWriteIndex = 0;
    KeInitializeMutex(&m_SerialLock, 0);
    KeInitializeMutex(&m_EngineLock, 0);
    KeInitializeSpinLock(&m_MixLock);
    KeInitializeSpinLock(&m_MeterLock);
}

// The DMA buffers and the interrupt are released by StopHardware, which every path that ends a
// start runs; the object itself holds nothing else.
CEnvy24Hardware::~CEnvy24Hardware() = default;

BOOLEAN CEnvy24Hardware::CanChangeRate()
{
    return TRUE;
}

BOOLEAN CEnvy24Hardware::IsRateAcceptable(ULONG)
{
    return TRUE;
}

void CEnvy24Hardware::StoreBufferSize(ULONG frames)
{
    kestrel::SettingsGuard settingsGuard(m_SerialLock);
    m_Settings.BufferSize = frames;
    SaveSettings();
}

// The two slots between the MIDI byte operations serve no board of the family.
void CEnvy24Hardware::Reserved15()
{
}

void CEnvy24Hardware::Reserved16()
{
}

void CEnvy24Hardware::GetDeviceInfo(PULONG out)
{
    out[0] = m_CaptureChannels;
    out[1] = m_PlaybackChannels;
    out[2] = m_ModelCode;
}
