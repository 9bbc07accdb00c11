// The monitor mixer's setters and getters, routing, and the other settings-block fields the
// control properties change. PASSIVE_LEVEL.
//
// Serialization: each setter runs its store, the hardware programming it causes and the save
// inside one hold of the settings guard, the board's recursive serial-link mutex. Two setters
// from different handles therefore never interleave: a solo change that recomputes all twenty
// mixer words from the masks sees either the whole of a concurrent mute change or none of it,
// and each save copies a block no other setter is half-way through. Getters read single
// aligned fields without the guard.

#include "board/envy24_hardware.h"
#include "board/mixer_channels.h"
#include "board/settings_guard.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::mixer;

namespace {

constexpr LONG kMaxMixerLevel = 0;
constexpr LONG kPanHardLeft = 32767;
constexpr LONG kPanHardRight = -32768;
constexpr USHORT kMasterSides = 0x3;  // 1 = left, 2 = right
constexpr ULONG kLochDigitalFirst = 9;  // channels 9 and 10: the Loch's shared digital path
constexpr ULONG kLochDigitalLast = 10;

SHORT ClampLevel(LONG level)
{
    if (level > kMaxMixerLevel)
        return static_cast<SHORT>(kMaxMixerLevel);
    return static_cast<SHORT>(level < kLevelOff ? kLevelOff : level);
}

SHORT ClampPan(LONG pan)
{
    if (pan > kPanHardLeft)
        return static_cast<SHORT>(kPanHardLeft);
    return static_cast<SHORT>(pan < kPanHardRight ? kPanHardRight : pan);
}

NTSTATUS ReadField(const SHORT* field, ULONG channel, USHORT acceptedMask, PLONG out)
{
    if (out == nullptr || !Accepts(acceptedMask, channel))
        return STATUS_UNSUCCESSFUL;
    *out = field[channel - 1];
    return STATUS_SUCCESS;
}

// On Orvik Loch the digital input pair and playback 9/10 share converter attenuators 6-7: making
// channel 9 or 10 of one of them audible turns the other pair off.
void SilenceTheOtherLochPair(ULONG modelCode, USHORT accepted, ULONG channel, LONG level, SHORT* otherPair)
{
    if (modelCode != kModelOrvikLoch || !Accepts(accepted, channel) || channel < kLochDigitalFirst ||
        ClampLevel(level) == kLevelOff)
        return;
    otherPair[kLochDigitalFirst - 1] = kLevelOff;
    otherPair[kLochDigitalLast - 1] = kLevelOff;
}

}  // namespace

NTSTATUS CEnvy24Hardware::GetSettings(KESTREL_SETTINGS* out)
{
    if (out == nullptr)
        return STATUS_UNSUCCESSFUL;
    SettingsGuard settingsGuard(m_SerialLock);
    if (m_Adapter != nullptr) {
        m_Settings.SampleRate = m_Adapter->GetSampleRate();
        m_Settings.BufferSize = m_Adapter->GetRequestedBufferSize();
    }
    RtlCopyMemory(out, &m_Settings, sizeof(m_Settings));
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::StoreMixerLevel(SHORT* field, ULONG channel, ULONG acceptedMask, LONG level)
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (Accepts(static_cast<USHORT>(acceptedMask), channel)) {
        field[channel - 1] = ClampLevel(level);
        ApplyMonitorMix();
    }
    SaveSettings();  // a failed save keeps the change in memory; the request still succeeds
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::StoreMixerPan(SHORT* field, ULONG channel, ULONG acceptedMask, LONG pan)
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (Accepts(static_cast<USHORT>(acceptedMask), channel)) {
        field[channel - 1] = ClampPan(pan);
        ApplyMonitorMix();
    }
    SaveSettings();
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::SetPlaybackSourceVolume(ULONG channel, LONG level)
{
    SettingsGuard settingsGuard(m_SerialLock);
    const USHORT accepted = MixerChannelsOf(m_ModelCode).playbackVolumeSet;
    SilenceTheOtherLochPair(m_ModelCode, accepted, channel, level, m_Settings.InputMixerLevel);
    return StoreMixerLevel(m_Settings.SwReturnLevel, channel, accepted, level);
}

NTSTATUS CEnvy24Hardware::GetPlaybackSourceVolume(ULONG channel, PLONG level)
{
    return ReadField(m_Settings.SwReturnLevel, channel, MixerChannelsOf(m_ModelCode).playbackOther, level);
}

NTSTATUS CEnvy24Hardware::SetPlaybackSourcePan(ULONG channel, LONG pan)
{
    return StoreMixerPan(m_Settings.SwReturnPan, channel, MixerChannelsOf(m_ModelCode).playbackOther, pan);
}

NTSTATUS CEnvy24Hardware::GetPlaybackSourcePan(ULONG channel, PLONG pan)
{
    return ReadField(m_Settings.SwReturnPan, channel, MixerChannelsOf(m_ModelCode).playbackOther, pan);
}

NTSTATUS CEnvy24Hardware::SetInputSourceVolume(ULONG channel, LONG level)
{
    SettingsGuard settingsGuard(m_SerialLock);
    const USHORT accepted = MixerChannelsOf(m_ModelCode).input;
    SilenceTheOtherLochPair(m_ModelCode, accepted, channel, level, m_Settings.SwReturnLevel);
    return StoreMixerLevel(m_Settings.InputMixerLevel, channel, accepted, level);
}

NTSTATUS CEnvy24Hardware::GetInputSourceVolume(ULONG channel, PLONG level)
{
    return ReadField(m_Settings.InputMixerLevel, channel, MixerChannelsOf(m_ModelCode).input, level);
}

NTSTATUS CEnvy24Hardware::SetInputSourcePan(ULONG channel, LONG pan)
{
    return StoreMixerPan(m_Settings.InputMixerPan, channel, MixerChannelsOf(m_ModelCode).input, pan);
}

NTSTATUS CEnvy24Hardware::GetInputSourcePan(ULONG channel, PLONG pan)
{
    return ReadField(m_Settings.InputMixerPan, channel, MixerChannelsOf(m_ModelCode).input, pan);
}

// Both masters on every known model: channels 1 (left) and 2 (right) of the master pair.
NTSTATUS CEnvy24Hardware::SetMixerMaster(ULONG side, LONG level)
{
    const USHORT accepted = MixerChannelsOf(m_ModelCode).modelCode != 0 ? kMasterSides : 0;
    return StoreMixerLevel(m_Settings.MixerOutputLevel, side, accepted, level);
}

NTSTATUS CEnvy24Hardware::GetMixerMaster(ULONG side, PLONG level)
{
    const USHORT accepted = MixerChannelsOf(m_ModelCode).modelCode != 0 ? kMasterSides : 0;
    return ReadField(m_Settings.MixerOutputLevel, side, accepted, level);
}

NTSTATUS CEnvy24Hardware::SetOutputRouting(ULONG channel, ULONG code)
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (Accepts(MixerChannelsOf(m_ModelCode).routingSet, channel)) {
        m_Settings.OutputSource[channel - 1] = static_cast<USHORT>(code);
        ApplyOutputRouting();
    }
    SaveSettings();
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetOutputRouting(ULONG channel, PULONG code)
{
    if (code == nullptr || !Accepts(MixerChannelsOf(m_ModelCode).routingGet, channel))
        return STATUS_UNSUCCESSFUL;
    *code = m_Settings.OutputSource[channel - 1];
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::SetInvertMask(ULONG mask)
{
    SettingsGuard settingsGuard(m_SerialLock);
    m_Settings.InputInversionMask = mask;
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONG CEnvy24Hardware::GetInvertMask()
{
    return m_Settings.InputInversionMask;
}

NTSTATUS CEnvy24Hardware::SetLinkMask(ULONGLONG mask)
{
    SettingsGuard settingsGuard(m_SerialLock);
    WriteMask64(m_Settings.LinkMask, mask);
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONGLONG CEnvy24Hardware::GetLinkMask()
{
    SettingsGuard settingsGuard(m_SerialLock);  // two words: read them as one
    return ReadMask64(m_Settings.LinkMask);
}

// Output dim and output mute are stored only; the output levels, which do not depend on them,
// are programmed again as the control panel expects after changing either.
NTSTATUS CEnvy24Hardware::SetOutputDim(ULONG value)
{
    SettingsGuard settingsGuard(m_SerialLock);
    m_Settings.OutputDim = value;
    ReprogramOutputLevels();
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONG CEnvy24Hardware::GetOutputDim()
{
    return m_Settings.OutputDim;
}

NTSTATUS CEnvy24Hardware::SetOutputMute(ULONG value)
{
    SettingsGuard settingsGuard(m_SerialLock);
    m_Settings.OutputMute = value;
    ReprogramOutputLevels();
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONG CEnvy24Hardware::GetOutputMute()
{
    return m_Settings.OutputMute;
}

NTSTATUS CEnvy24Hardware::SetDirectMonitorDisable(ULONG flag)
{
    SettingsGuard settingsGuard(m_SerialLock);
    m_Settings.DirectMonitorDisable = flag;
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONG CEnvy24Hardware::GetDirectMonitorDisable()
{
    return m_Settings.DirectMonitorDisable;
}

NTSTATUS CEnvy24Hardware::SetBassManagementParams(const void* data)
{
    if (data == nullptr)
        return STATUS_UNSUCCESSFUL;
    SettingsGuard settingsGuard(m_SerialLock);
    if (IsStarted())
        RtlCopyMemory(m_BassManagement, data, kBassManagementBytes);
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetBassManagementParams(void* data)
{
    if (data == nullptr)
        return STATUS_UNSUCCESSFUL;
    SettingsGuard settingsGuard(m_SerialLock);
    RtlCopyMemory(data, m_BassManagement, kBassManagementBytes);
    return STATUS_SUCCESS;
}
