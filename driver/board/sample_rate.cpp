// Sample rates: which rates a model takes, and how a rate change reaches the controller's rate
// register, the clock-select lines and the converters' speed range. The clock-source half of a
// change (internal or external) is in clock_source.cpp.
//
// PASSIVE_LEVEL only: converter and GPIO writes take the board's serial lock and busy-wait.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/sample_rate_plan.h"
#include "board/settings_guard.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::envy24;
using namespace kestrel::rate;

namespace {

// Converter registers touched by a speed change (Envy24 boards).
constexpr ULONG kConverterControl = 1;  // 0 holds the converter, 3 runs it
constexpr ULONG kConverterFormat = 2;
constexpr ULONG kConverterHold = 0;
constexpr ULONG kConverterRun = 3;
constexpr ULONG kFormatSingleSpeed = 0x60;
constexpr ULONG kFormatDoubleSpeed = 0x65;
constexpr ULONG kLineDoubleSpeed = 0;

// Orvik Loch: chip 1 is the input converter, chip 2 the output converter.
constexpr ULONG kLochInputChip = 1;
constexpr ULONG kLochOutputChip = 2;
constexpr ULONG kLochOutputPower = 0;     // chip 2 register 0
constexpr ULONG kLochOutputReset = 1;     // chip 2 register 1: 3 holds, 1 runs
constexpr ULONG kLochOutputSpeed = 2;     // chip 2 register 2, written twice per change
constexpr ULONG kLochInputMode = 0;       // chip 1 register 0, written twice per change
constexpr ULONG kLochInputFormat = 1;
constexpr ULONG kLochInputFilter = 2;
constexpr ULONG kLochOutputStandby = 0x06;
constexpr ULONG kLochOutputActive = 0x07;
constexpr ULONG kLochOutputHeld = 3;
constexpr ULONG kLochOutputRunning = 1;
constexpr ULONG kLochInputFormatValue = 0x7A;
constexpr ULONG kLochLineMode0 = 8;
constexpr ULONG kLochLineMode1 = 9;
constexpr ULONG kLochLineMode2 = 10;
constexpr ULONG kLochLineModeStrobe = 11;
constexpr ULONG kLochDoubleSpeedFirst = 60000;
constexpr ULONG kLochQuadSpeedFirst = 120000;

// The Loch's converter settings of each speed band.
struct LOCH_BAND {
    UCHAR OutputSpeed[2];
    BOOLEAN Lines[3];  // lines 8, 9, 10
    UCHAR InputMode[2];
};
constexpr UCHAR kLochInputModeStart[2] = {0x00, 0x03};  // also the single- and double-speed mode
constexpr LOCH_BAND kLochSingle = {{0x4E, 0x4F}, {FALSE, FALSE, FALSE}, {0x00, 0x03}};
constexpr LOCH_BAND kLochDouble = {{0x5E, 0x5F}, {FALSE, TRUE, FALSE}, {0x00, 0x03}};
constexpr LOCH_BAND kLochQuad = {{0x6E, 0x6F}, {TRUE, FALSE, TRUE}, {0x0C, 0x0F}};
constexpr ULONG kLochInputFilterValue = 0x00;

constexpr ULONG kSettleMicroseconds = 1;

// The input converter's mode (written twice), format and filter: its start-up, and the tail of
// every rate change.
void WriteLochInput(CEnvy24Hardware& hardware, const UCHAR (&mode)[2])
{
    hardware.WriteConverter(kLochInputChip, kLochInputMode, mode[0]);
    hardware.WriteConverter(kLochInputChip, kLochInputMode, mode[1]);
    hardware.WriteConverter(kLochInputChip, kLochInputFormat, kLochInputFormatValue);
    hardware.WriteConverter(kLochInputChip, kLochInputFilter, kLochInputFilterValue);
}

}  // namespace

NTSTATUS CEnvy24Hardware::SetSampleRate(ULONG rate)
{
    return SetSampleRateEx(rate, FALSE);
}

NTSTATUS CEnvy24Hardware::IsSampleRateSupported(ULONG rate)
{
    const ULONG index = RateIndex(rate);
    if (index == kNotARate || index < m_LowestRateIndex || index > m_HighestRateIndex)
        return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

ULONG CEnvy24Hardware::GetAdjacentRate(BOOLEAN up)
{
    if (!NT_SUCCESS(IsSampleRateSupported(m_CurrentRate)))
        return m_CurrentRate;
    const ULONG index = RateIndex(m_CurrentRate);
    if (up)
        return kRates[index < m_HighestRateIndex ? index + 1 : index];
    return kRates[index > m_LowestRateIndex ? index - 1 : index];
}

void CEnvy24Hardware::GetConverterLatency(ULONG rate, PULONG inputFrames, PULONG outputFrames)
{
    if (inputFrames != nullptr)
        *inputFrames = rate >= kQuadSpeedFirst ? kInputLatencyQuadFrames : kInputLatencyFrames;
    if (outputFrames != nullptr)
        *outputFrames = kOutputLatencyFrames;
}

NTSTATUS CEnvy24Hardware::SetSampleRateEx(ULONG rate, BOOLEAN force)
{
    SettingsGuard settingsGuard(m_SerialLock);
    if (rate == m_CurrentRate && !force)
        return STATUS_SUCCESS;
    if (!NT_SUCCESS(IsSampleRateSupported(rate)))
        return STATUS_UNSUCCESSFUL;

    const UCHAR code = kRateCodes[RateIndex(rate)];
    if (m_ExternalClock)
        ProgramExternalClock(static_cast<ULONG>(m_Settings.SyncSource));
    else
        ProgramInternalClock(code);
    if (RatePlanOf(m_ModelCode).Clock == ClockPlan::Tdif &&
        (!m_ExternalClock || static_cast<ULONG>(m_Settings.SyncSource) == kClockDigitalInput))
        ProgramTdifRateBits(rate);
    ProgramSpeedRange(rate);

    m_CurrentRate = rate;
    m_Settings.SampleRate = rate;
    // The channel status carries the rate, so the digital-output settings are applied again
    // through their setter, which saves the block; the block is then saved once more. The two
    // saves write the same bytes, and each announces the change: kept as the rate change is
    // defined, at the price of one more registry write per change.
    const SPDIF_SETTINGS_BLOCK spdif = m_Settings.Spdif;
    SetDigitalOutputSettings(spdif);
    SaveSettings();
    return STATUS_SUCCESS;
}

void CEnvy24Hardware::ClearHighRateBit()
{
    const ULONG format = ReadRegister(kRegisterMt, kMtSerialFormat, 1);
    WriteRegister(kRegisterMt, kMtSerialFormat, format & ~static_cast<ULONG>(kSerialFormatHighRate), 1);
}

void CEnvy24Hardware::ProgramSpeedRange(ULONG rate)
{
    const MODEL_RATE_PLAN& plan = RatePlanOf(m_ModelCode);
    const BOOLEAN quad = rate >= kQuadSpeedFirst;
    const BOOLEAN doubleSpeed = !quad && rate >= kDoubleSpeedFirst;
    // The model's rate range keeps unsupported bands out; a band the model lacks programs nothing.
    if ((quad && !plan.AllowsQuad) || (doubleSpeed && !plan.AllowsDouble))
        return;
    const ULONG format = doubleSpeed ? kFormatDoubleSpeed : kFormatSingleSpeed;

    switch (plan.Speed) {
    case SpeedPlan::Loch:
        if (quad) {
            const ULONG serial = ReadRegister(kRegisterMt, kMtSerialFormat, 1);
            WriteRegister(kRegisterMt, kMtSerialFormat, serial | kSerialFormatHighRate, 1);
        } else {
            ClearHighRateBit();
        }
        LochRate(rate);
        ReleaseLochConverters();
        break;
    case SpeedPlan::Line0:
        SetGpioLine(kLineDoubleSpeed, doubleSpeed);
        ClearHighRateBit();
        break;
    case SpeedPlan::ConverterReset:
        WriteConverter(plan.ConverterChip, kConverterControl, kConverterHold);
        if (plan.DrivesLine0)
            SetGpioLine(kLineDoubleSpeed, doubleSpeed);
        ClearHighRateBit();
        WriteConverter(plan.ConverterChip, kConverterFormat, format);
        WriteConverter(plan.ConverterChip, kConverterControl, kConverterRun);
        break;
    case SpeedPlan::ConverterFormat:
        for (ULONG chip = 0; chip < plan.ConverterCount; ++chip)
            WriteConverter(chip, kConverterFormat, format);
        ClearHighRateBit();
        break;
    case SpeedPlan::ClearOnly:
        ClearHighRateBit();
        break;
    }
}

void CEnvy24Hardware::HoldLochConverters()
{
    WriteConverter(kLochOutputChip, kLochOutputReset, kLochOutputHeld);
    KeStallExecutionProcessor(kSettleMicroseconds);
    SetGpioLine(kLochLineConverterRun, FALSE);
}

void CEnvy24Hardware::ReleaseLochConverters()
{
    SetGpioLine(kLochLineConverterRun, TRUE);
    KeStallExecutionProcessor(kSettleMicroseconds);
    WriteConverter(kLochOutputChip, kLochOutputReset, kLochOutputRunning);
}

// The input converter's start-up, run again after the controller changed its clock.
void CEnvy24Hardware::RestartLochChip1()
{
    WriteLochInput(*this, kLochInputModeStart);
}

void CEnvy24Hardware::LochRate(ULONG rate)
{
    const ULONG serial = ReadRegister(kRegisterMt, kMtSerialFormat, 1);
    const ULONG highRate = rate >= kLochQuadSpeedFirst ? kSerialFormatHighRate : 0;
    WriteRegister(kRegisterMt, kMtSerialFormat, (serial & ~static_cast<ULONG>(kSerialFormatHighRate)) | highRate, 1);

    WriteConverter(kLochOutputChip, kLochOutputPower, kLochOutputStandby);
    const LOCH_BAND& band = rate >= kLochQuadSpeedFirst   ? kLochQuad
                            : rate >= kLochDoubleSpeedFirst ? kLochDouble
                                                            : kLochSingle;
    WriteConverter(kLochOutputChip, kLochOutputSpeed, band.OutputSpeed[0]);
    WriteConverter(kLochOutputChip, kLochOutputSpeed, band.OutputSpeed[1]);
    SetGpioLine(kLochLineMode0, band.Lines[0]);
    SetGpioLine(kLochLineMode1, band.Lines[1]);
    SetGpioLine(kLochLineMode2, band.Lines[2]);
    // The mode lines are taken over on the strobe's rising edge.
    SetGpioLine(kLochLineModeStrobe, FALSE);
    KeStallExecutionProcessor(kSettleMicroseconds);
    SetGpioLine(kLochLineModeStrobe, TRUE);
    WriteLochInput(*this, band.InputMode);
    WriteConverter(kLochOutputChip, kLochOutputPower, kLochOutputActive);
}
