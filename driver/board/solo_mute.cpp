// Solo, mute and the effective mute mask that the mixer and the output levels are programmed
// with. PASSIVE_LEVEL, under the settings guard (see mixer_settings.cpp).

#include "board/envy24_hardware.h"
#include "board/mixer_masks.h"
#include "board/serial_link_wiring.h"
#include "board/settings_guard.h"

using namespace kestrel;
using namespace kestrel::mixer;

void CEnvy24Hardware::RecomputeEffectiveMute()
{
    const ULONGLONG solo = ReadMask64(m_Settings.SoloMask);
    const ULONGLONG mute = ReadMask64(m_Settings.MuteMask);
    const ULONGLONG before = ReadMask64(m_Settings.EffectiveMuteMask);
    ULONGLONG effective = before;
    for (ULONGLONG group : kMaskGroups) {
        effective &= ~group;
        effective |= (solo & group) != 0 ? (group & ~solo) : (mute & group);
    }
    WriteMask64(m_Settings.EffectiveMuteMask, effective);
    if (((before ^ effective) & kOutputGroup) != 0)
        ReprogramOutputLevels();
    ApplyMonitorMix();
}

NTSTATUS CEnvy24Hardware::SetSolo(ULONGLONG mask)
{
    SettingsGuard settingsGuard(m_SerialLock);
    WriteMask64(m_Settings.SoloMask, mask);
    RecomputeEffectiveMute();
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONGLONG CEnvy24Hardware::GetSolo()
{
    SettingsGuard settingsGuard(m_SerialLock);
    return ReadMask64(m_Settings.SoloMask);
}

// A group with an active solo ignores the request: its mutes are the solo's until it ends.
NTSTATUS CEnvy24Hardware::SetMute(ULONGLONG mask)
{
    SettingsGuard settingsGuard(m_SerialLock);
    const ULONGLONG solo = ReadMask64(m_Settings.SoloMask);
    ULONGLONG mute = ReadMask64(m_Settings.MuteMask);
    for (ULONGLONG group : kMaskGroups) {
        if ((solo & group) == 0)
            mute = (mute & ~group) | (mask & group);
    }
    WriteMask64(m_Settings.MuteMask, mute);
    RecomputeEffectiveMute();
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONGLONG CEnvy24Hardware::GetMute()
{
    SettingsGuard settingsGuard(m_SerialLock);
    return ReadMask64(m_Settings.MuteMask);
}

ULONGLONG CEnvy24Hardware::GetEffectiveMute()
{
    SettingsGuard settingsGuard(m_SerialLock);
    return ReadMask64(m_Settings.EffectiveMuteMask);
}

// The converter output levels of every channel that has one, with the effective mutes; the
// levels themselves are unchanged and nothing is saved here.
void CEnvy24Hardware::ReprogramOutputLevels()
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (!IsStarted())
        return;
    const serial::BoardWiring& wiring = serial::WiringOf(m_ModelCode);
    if (wiring.outputRule == serial::OutputLevelRule::None || wiring.outputFirst == 0)
        return;
    for (ULONG channel = wiring.outputFirst; channel <= wiring.outputLast && channel <= kSettingsChannels; ++channel)
        ProgramOutputLevel(channel);
}
