// The hardware monitor mix: the twenty mixer words of the Envy24, or on Orvik Loch (Envy24HT,
// no mixer) the eight attenuators of its output converter, computed from the settings block's
// levels, pans, masters and effective mutes. Also ASIO direct monitoring, which drives the
// mixer inputs. PASSIVE_LEVEL; the programming runs under the settings guard.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/loch_monitor.h"
#include "board/mixer_channels.h"
#include "board/mixer_masks.h"
#include "board/settings_guard.h"

using namespace kestrel;
using namespace kestrel::envy24;
using namespace kestrel::mixer;

namespace {

// ---- Envy24 mixer words: attenuation bytes in 1.5 dB steps (384/256 dB), 0x7F = off ----
constexpr LONG kEnvy24Step = -384;
constexpr LONG kEnvy24Off = 0x7F;
constexpr USHORT kEnvy24SilentWord = 0x7F7F;
constexpr ULONG kEnvy24FirstPlaybackSource = 0;  // mixer indices 0-9
constexpr ULONG kEnvy24FirstInputSource = 10;    // mixer indices 10-19

// ---- Orvik Loch attenuators: 0.5 dB steps (128/256 dB), 127 = 0 dB, 0 = off ----
constexpr LONG kLochStep = 128;
constexpr LONG kLochAttenuationOff = 255;
constexpr LONG kLochUnity = 127;

LONG Envy24Master(SHORT level, ULONGLONG effective, ULONG muteBit)
{
    if (level == kLevelOff || (effective & (1ull << muteBit)) != 0)
        return kEnvy24Off;
    return level / kEnvy24Step;
}

LONG Envy24Attenuation(LONG gain)
{
    return (gain / kEnvy24Step) & 0xFF;
}

USHORT Envy24Word(SHORT volume, SHORT pan, BOOLEAN muted, LONG masterLeft, LONG masterRight)
{
    if (volume == kLevelOff || muted)
        return kEnvy24SilentWord;
    const LONG v = volume;
    const LONG p = pan;
    const LONG gainLeft = p <= 0 ? v + (3 * p) / 2 : v;
    const LONG gainRight = p <= 0 ? v : v - (3 * p) / 2;
    LONG left = Envy24Attenuation(gainLeft) + masterLeft;
    LONG right = Envy24Attenuation(gainRight) + masterRight;
    if (left > kEnvy24Off)
        left = kEnvy24Off;
    if (right > kEnvy24Off)
        right = kEnvy24Off;
    return static_cast<USHORT>(left | (right << 8));
}

// Attenuation toward one side in 0.5 dB steps (255 = off), from the side's master.
LONG LochAttenuation(LONG master, LONG gain)
{
    const LONG value = master - gain / kLochStep;
    return value >= 256 ? kLochAttenuationOff : value;
}

// One source's two attenuator values: 127 = 0 dB, 0 = off.
struct LochGains {
    ULONG left;
    ULONG right;
};

LochGains LochSource(SHORT volume, SHORT pan, BOOLEAN muted, LONG masterLeft, LONG masterRight)
{
    LONG left = kLochAttenuationOff;
    LONG right = kLochAttenuationOff;
    if (volume != kLevelOff && !muted) {
        const LONG v = volume;
        const LONG p = pan;
        left = LochAttenuation(masterLeft, p > 0 ? v : v + p / 2);
        right = LochAttenuation(masterRight, p > 0 ? v - p / 2 : v);
    }
    const LONG gainLeft = kLochUnity - left;
    const LONG gainRight = kLochUnity - right;
    return {static_cast<ULONG>(gainLeft < 0 ? 0 : gainLeft), static_cast<ULONG>(gainRight < 0 ? 0 : gainRight)};
}

LONG LochMaster(SHORT level, ULONGLONG effective, ULONG muteBit)
{
    if (level == kLevelOff || (effective & (1ull << muteBit)) != 0)
        return kLochAttenuationOff;
    return -(level / kLochStep);
}

}  // namespace

void CEnvy24Hardware::ApplyMonitorMix()
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (m_ModelCode == kModelOrvikLoch)
        ApplyLochMonitorMix();
    else if (!m_IsEnvy24HT)
        ApplyEnvy24MonitorMix();
}

void CEnvy24Hardware::ApplyEnvy24MonitorMix()
{
    if (m_MtBase == 0)
        return;  // no board found: its registers are not ours
    const ULONGLONG effective = ReadMask64(m_Settings.EffectiveMuteMask);
    const LONG masterLeft = Envy24Master(m_Settings.MixerOutputLevel[0], effective, kMasterLeftMuteBit);
    const LONG masterRight = Envy24Master(m_Settings.MixerOutputLevel[1], effective, kMasterRightMuteBit);

    struct Bank {
        const SHORT* volumes;
        const SHORT* pans;
        ULONG firstMuteBit;
        ULONG firstIndex;
    };
    const Bank banks[] = {
        {m_Settings.InputMixerLevel, m_Settings.InputMixerPan, kInputMuteFirstBit, kEnvy24FirstInputSource},
        {m_Settings.SwReturnLevel, m_Settings.SwReturnPan, kPlaybackMuteFirstBit, kEnvy24FirstPlaybackSource},
    };
    for (const Bank& bank : banks) {
        for (ULONG n = 0; n < kSettingsChannels; ++n) {
            const BOOLEAN muted = (effective & (1ull << (bank.firstMuteBit + n))) != 0;
            const USHORT word = Envy24Word(bank.volumes[n], bank.pans[n], muted, masterLeft, masterRight);
            WriteRegister(kRegisterMt, kMtMixerIndex, bank.firstIndex + n, 1);
            WriteRegister(kRegisterMt, kMtMixerVolume, word, 2);
        }
    }
}

// Orvik Loch builds its monitor from the output converter: attenuators 0 and 1 carry playback 1
// and 2, 2-5 the two analog inputs toward each side, and 6-7 either playback 9/10 or (line 5
// high) the digital input. Output levels 1 and 2 are the masters.
void CEnvy24Hardware::ApplyLochMonitorMix()
{
    if (m_CcsBase == 0)
        return;
    const KESTREL_SETTINGS& s = m_Settings;
    const ULONGLONG effective = ReadMask64(s.EffectiveMuteMask);
    const LONG masterLeft = LochMaster(s.DacLevel[0], effective, kOutputMuteFirstBit);
    const LONG masterRight = LochMaster(s.DacLevel[1], effective, kOutputMuteFirstBit + 1);
    auto source = [&](const SHORT* volumes, const SHORT* pans, ULONG firstMuteBit, ULONG channel) {
        const BOOLEAN muted = (effective & (1ull << (firstMuteBit + channel - 1))) != 0;
        return LochSource(volumes[channel - 1], pans[channel - 1], muted, masterLeft, masterRight);
    };
    auto playback = [&](ULONG channel) { return source(s.SwReturnLevel, s.SwReturnPan, kPlaybackMuteFirstBit, channel); };
    auto input = [&](ULONG channel) { return source(s.InputMixerLevel, s.InputMixerPan, kInputMuteFirstBit, channel); };

    const BOOLEAN digitalInput = s.SwReturnLevel[8] == kLevelOff && s.SwReturnLevel[9] == kLevelOff;
    const LochGains shared9 = digitalInput ? input(9) : playback(9);
    const LochGains shared10 = digitalInput ? input(10) : playback(10);
    SetGpioLine(kLochMonitorSourceLine, digitalInput);

    const ULONG values[] = {
        playback(1).left, playback(2).right, input(1).left, input(2).left,
        input(1).right,   input(2).right,    shared9.left,  shared10.right,
    };
    for (ULONG attenuator = 0; attenuator < sizeof(values) / sizeof(values[0]); ++attenuator)
        SetLochLevel(attenuator, values[attenuator]);
}

// ASIO direct monitoring sets the level (and pan) of the mixer input an ASIO input reaches. The
// output argument is not used: every input reaches both mix buses.
NTSTATUS CEnvy24Hardware::SetDirectMonitor(LONG input, LONG, LONG gain, LONG state, LONG pan)
{
    if (m_Settings.DirectMonitorDisable != 0)
        return STATUS_SUCCESS;
    const ULONG source = DirectMonitorSource(m_ModelCode, input);
    if (state != 0) {
        SetInputSourceVolume(source, static_cast<SHORT>(gain));
        SetInputSourcePan(source, static_cast<SHORT>(pan));
    } else {
        SetInputSourceVolume(source, kLevelOff);
    }
    return STATUS_SUCCESS;
}
