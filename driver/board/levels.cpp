// Converter input and output levels: the stored values in the settings block, their encodings
// for each converter kind, and the re-application of all channels.
//
// Levels are in 1/256 dB, 0 = 0 dB, -32768 = off. Output levels are attenuation only; input
// levels go up to +18 dB. Every setter saves the whole settings block, also for channels the
// board has no converter for. PASSIVE_LEVEL.

#include "board/envy24_hardware.h"
#include "board/serial_link_wiring.h"
#include "board/settings_guard.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::serial;

namespace {

constexpr LONG kLevelStep = 117;             // 1/256 dB per codec step below 0 dB
constexpr LONG kGainShift = 7;               // 0.5 dB steps above 0 dB and on the eight-channel DAC
constexpr LONG kCodecUnity = 127;            // codec value of 0 dB
constexpr LONG kCodecLowestStep = -127;      // below this the codec value is 0 (off)
constexpr LONG kMaxInputLevel = 4608;        // +18 dB
constexpr LONG kMaxOutputLevel = 0;
constexpr LONG kDacMuted = 255;              // eight-channel DAC: mute
constexpr ULONG kOutputMuteFirstBit = 20;    // bit 20 + n mutes output channel n + 1
constexpr ULONG kLastLevelChannel = 8;       // the getters' channel range
constexpr ULONG kCodecAttenuationLeftRegister = 6;  // 6 for odd channels, 7 for even
constexpr ULONG kSingleCodecAttenuationLeftRegister = 4;  // 4 for odd channels, 5 for even
constexpr ULONG kInputGainLeftRegister = 4;  // 4 for odd channels, 5 for even
constexpr ULONG kWeirLowChannels = 6;        // channels 1-6 at register n + 1, 7-8 at n + 4

SHORT ToStoredLevel(LONG level)
{
    return static_cast<SHORT>(level < kLevelOff ? kLevelOff : level);
}

bool InRange(ULONG channel, UCHAR first, UCHAR last)
{
    return first != 0 && channel >= first && channel <= last && channel <= kSettingsChannels;
}

ULONG CodecValue(LONG level)
{
    const LONG value = level / kLevelStep + kCodecUnity;
    return value < 0 ? 0 : static_cast<ULONG>(value);
}

}  // namespace

BOOLEAN CEnvy24Hardware::IsStarted()
{
    return m_Adapter != nullptr && m_Adapter->GetState() == kStateStarted;
}

void CEnvy24Hardware::ProgramOutputLevel(ULONG channel)
{
    const BoardWiring& wiring = WiringOf(m_ModelCode);
    LONG level = m_Settings.DacLevel[channel - 1];
    const ULONGLONG muteBit = 1ull << (kOutputMuteFirstBit + channel - 1);
    if (ReadMask64(m_Settings.EffectiveMuteMask) & muteBit)
        level = kLevelOff;
    const BOOLEAN odd = (channel & 1) != 0;

    switch (wiring.outputRule) {
    case OutputLevelRule::CodecAttenuation:
        WriteConverter((channel - 1) / 2, odd ? kCodecAttenuationLeftRegister : kCodecAttenuationLeftRegister + 1, CodecValue(level));
        break;
    case OutputLevelRule::SingleCodec:
        WriteConverter(0, odd ? kSingleCodecAttenuationLeftRegister : kSingleCodecAttenuationLeftRegister + 1, CodecValue(level));
        break;
    case OutputLevelRule::EightChannelDac: {
        LONG value = level == kLevelOff ? kDacMuted : (-level) >> kGainShift;
        if (value > kDacMuted)
            value = kDacMuted;
        const ULONG reg = channel <= kWeirLowChannels ? channel + 1 : channel + 4;
        WriteConverter(0, reg, static_cast<ULONG>(value));
        break;
    }
    case OutputLevelRule::MonitorMaster:
        ApplyMonitorMix();
        break;
    case OutputLevelRule::None:
        break;
    }
}

void CEnvy24Hardware::ProgramInputLevel(ULONG channel)
{
    const LONG level = m_Settings.AdcLevel[channel - 1];
    const LONG scaled = level > 0 ? level >> kGainShift : level / kLevelStep;
    const ULONG value = scaled < kCodecLowestStep ? 0 : static_cast<ULONG>(scaled + kCodecUnity);
    const BOOLEAN odd = (channel & 1) != 0;
    WriteConverter((channel - 1) / 2, odd ? kInputGainLeftRegister : kInputGainLeftRegister + 1, value);
}

NTSTATUS CEnvy24Hardware::SetOutputLevel(ULONG channel, LONG level)
{
    SettingsGuard settingsGuard(m_SerialLock);
    const BoardWiring& wiring = WiringOf(m_ModelCode);
    if (level > kMaxOutputLevel)
        level = kMaxOutputLevel;
    if (wiring.outputRule != OutputLevelRule::None && InRange(channel, wiring.outputFirst, wiring.outputLast)) {
        m_Settings.DacLevel[channel - 1] = ToStoredLevel(level);
        ProgramOutputLevel(channel);
    }
    SaveSettings();  // a failed save keeps the new value in memory; the request still succeeds
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::SetInputLevel(ULONG channel, LONG level)
{
    SettingsGuard settingsGuard(m_SerialLock);
    const BoardWiring& wiring = WiringOf(m_ModelCode);
    if (level > kMaxInputLevel)
        level = kMaxInputLevel;
    if (InRange(channel, wiring.inputFirst, wiring.inputLast)) {
        m_Settings.AdcLevel[channel - 1] = ToStoredLevel(level);
        ProgramInputLevel(channel);
    }
    SaveSettings();
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetOutputLevel(ULONG channel, PLONG level)
{
    if (level == nullptr || WiringOf(m_ModelCode).modelCode == 0 || channel == 0 || channel > kLastLevelChannel)
        return STATUS_UNSUCCESSFUL;
    *level = m_Settings.DacLevel[channel - 1];
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::GetInputLevel(ULONG channel, PLONG level)
{
    if (level == nullptr || WiringOf(m_ModelCode).modelCode == 0 || channel == 0 || channel > kLastLevelChannel)
        return STATUS_UNSUCCESSFUL;
    *level = m_Settings.AdcLevel[channel - 1];
    return STATUS_SUCCESS;
}

void CEnvy24Hardware::ApplyInputLevels()
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (!IsStarted())
        return;
    for (ULONG channel = 1; channel <= kSettingsChannels; ++channel)
        SetInputLevel(channel, m_Settings.AdcLevel[channel - 1]);
}

void CEnvy24Hardware::ApplyOutputLevels()
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (!IsStarted())
        return;
    for (ULONG channel = 1; channel <= kSettingsChannels; ++channel)
        SetOutputLevel(channel, m_Settings.DacLevel[channel - 1]);
}
