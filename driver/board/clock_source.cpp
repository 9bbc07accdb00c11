// Clock source: internal crystal or one of up to three external clocks, how each model routes the
// chosen clock to the controller, the rate measurement of an external clock and the follower that
// declares lock, loss or a rate mismatch.
//
// PASSIVE_LEVEL only: serial writes take the board's serial lock, and MeasureRate sleeps.

#include "board/dma_layout.h"
#include "board/engine_guard.h"
#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/sample_rate_plan.h"
#include "board/transceiver_registers.h"
#include "board/waits.h"
#include "board/settings_guard.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::envy24;
using namespace kestrel::rate;

namespace {

// Clock-select lines.
constexpr ULONG kLineTarnDigitalClock = 4;
constexpr ULONG kLineFellWordClock = 7;     // high: word clock, low: digital input or internal
constexpr ULONG kLineTarnR2DigitalClock = 6;
constexpr ULONG kLineBusClockSelect = 5;    // TDIF and Q-LINK

// Expander bits of the TDIF and Q-LINK clock logic.
constexpr ULONG kExpanderRateLow = 0;
constexpr ULONG kExpanderRateHigh = 1;  // TDIF: 32 kHz; Q-LINK: cleared while switching
constexpr ULONG kExpanderBusSlave = 4;
constexpr ULONG kExpanderSwitching = 5;
constexpr ULONG kExpanderBusMaster = 6;
constexpr ULONG kQlinkSettleMicroseconds = 50;

// Rate measurement: the capture engine runs alone over its whole buffer (the ring at the largest
// period) for a 20 ms window.
constexpr ULONG kOneMillisecond100ns = 10000;
constexpr LONGLONG kSettleDelay100ns = 10000;    // 1 ms
constexpr LONGLONG kMeasureWindow100ns = 200000; // 20 ms

}  // namespace

// The transceiver's control register runs the receiver and picks the clock it takes: the
// recovered input clock (the external input) or the board's own.
void CEnvy24Hardware::StopReceiver()
{
    const ULONG control = ReadTransceiver(transceiver::kControlRegister);
    WriteTransceiver(transceiver::kControlRegister, control & ~transceiver::kControlRun);
}

void CEnvy24Hardware::RunReceiver(BOOLEAN externalInput)
{
    ULONG control = ReadTransceiver(transceiver::kControlRegister) & ~transceiver::kControlInputClockMaster;
    if (externalInput)
        control |= transceiver::kControlInputClockMaster;
    WriteTransceiver(transceiver::kControlRegister, control);
    WriteTransceiver(transceiver::kControlRegister,
                     ReadTransceiver(transceiver::kControlRegister) | transceiver::kControlRun);
}

void CEnvy24Hardware::ProgramTdifRateBits(ULONG rate)
{
    SetExpanderBit(kExpanderRateLow, rate == 44100);
    SetExpanderBit(kExpanderRateHigh, rate == 32000);
    SetExpanderBit(kExpanderSwitching, FALSE);
}

// The controller takes its clock from the board's external clock input (rate register 0x10); the
// board's lines and receiver choose which external clock arrives there.
void CEnvy24Hardware::ProgramExternalClock(ULONG source)
{
    const BOOLEAN digitalInput = source == kClockDigitalInput;
    auto slaveController = [this] { WriteRegister(kRegisterMt, kMtSampleRate, kSampleRateExternal, 1); };

    switch (RatePlanOf(m_ModelCode).Clock) {
    case ClockPlan::Plain:
        slaveController();
        break;
    case ClockPlan::Tarn:
        SetGpioLine(kLineTarnDigitalClock, digitalInput);
        slaveController();
        break;
    case ClockPlan::Loch:
        HoldLochConverters();
        slaveController();
        RestartLochChip1();
        break;
    case ClockPlan::Receiver:
        StopReceiver();
        slaveController();
        RunReceiver(TRUE);
        break;
    case ClockPlan::Fell:
        StopReceiver();
        slaveController();
        SetGpioLine(kLineFellWordClock, !digitalInput);
        RunReceiver(digitalInput);
        break;
    case ClockPlan::TarnR2:
        StopReceiver();
        slaveController();
        SetGpioLine(kLineTarnR2DigitalClock, digitalInput);
        RunReceiver(digitalInput);
        break;
    case ClockPlan::Tdif:
        SetExpanderBit(kExpanderSwitching, TRUE);
        if (digitalInput) {
            SetExpanderBit(kExpanderBusMaster, TRUE);
            SetExpanderBit(kExpanderBusSlave, TRUE);
            SetGpioLine(kLineBusClockSelect, TRUE);
        } else {
            SetExpanderBit(kExpanderBusSlave, FALSE);
            SetExpanderBit(kExpanderBusMaster, FALSE);
            SetGpioLine(kLineBusClockSelect, FALSE);
        }
        StopReceiver();
        slaveController();
        RunReceiver(digitalInput);
        // With the digital input the TDIF rate bits follow (they end the switch); otherwise the
        // switch ends here.
        if (!digitalInput)
            SetExpanderBit(kExpanderSwitching, FALSE);
        break;
    case ClockPlan::Qlink:
        SetExpanderBit(kExpanderSwitching, TRUE);
        SetExpanderBit(kExpanderRateHigh, FALSE);
        if (digitalInput) {
            SetExpanderBit(kExpanderBusSlave, FALSE);
            SetExpanderBit(kExpanderBusMaster, FALSE);
            SetGpioLine(kLineBusClockSelect, TRUE);
        } else {
            SetExpanderBit(kExpanderBusSlave, source == kClockQlinkSlave);
            SetExpanderBit(kExpanderBusMaster, FALSE);
            SetGpioLine(kLineBusClockSelect, source == kClockSecondSource);
        }
        StopReceiver();
        slaveController();
        RunReceiver(digitalInput);
        KeStallExecutionProcessor(kQlinkSettleMicroseconds);
        SetExpanderBit(kExpanderSwitching, FALSE);
        break;
    }
}

void CEnvy24Hardware::ProgramInternalClock(UCHAR rateCode)
{
    auto writeRate = [this, rateCode] { WriteRegister(kRegisterMt, kMtSampleRate, rateCode, 1); };

    switch (RatePlanOf(m_ModelCode).Clock) {
    case ClockPlan::Plain:
    case ClockPlan::Tarn:
        writeRate();
        break;
    case ClockPlan::Loch:
        HoldLochConverters();
        writeRate();
        break;
    case ClockPlan::Receiver:
        StopReceiver();
        writeRate();
        RunReceiver(FALSE);
        break;
    case ClockPlan::Fell:
        StopReceiver();
        writeRate();
        SetGpioLine(kLineFellWordClock, FALSE);
        RunReceiver(FALSE);
        break;
    case ClockPlan::TarnR2:
        StopReceiver();
        writeRate();
        SetGpioLine(kLineTarnR2DigitalClock, TRUE);
        RunReceiver(FALSE);
        break;
    case ClockPlan::Tdif:
        SetExpanderBit(kExpanderSwitching, TRUE);
        SetExpanderBit(kExpanderBusMaster, FALSE);
        SetExpanderBit(kExpanderBusSlave, TRUE);
        SetGpioLine(kLineBusClockSelect, TRUE);
        StopReceiver();
        writeRate();
        RunReceiver(FALSE);
        // The TDIF rate bits follow and end the switch.
        break;
    case ClockPlan::Qlink:
        SetExpanderBit(kExpanderSwitching, TRUE);
        SetExpanderBit(kExpanderRateHigh, FALSE);
        SetExpanderBit(kExpanderBusSlave, FALSE);
        SetExpanderBit(kExpanderBusMaster, TRUE);
        SetGpioLine(kLineBusClockSelect, TRUE);
        StopReceiver();
        writeRate();
        RunReceiver(FALSE);
        SetExpanderBit(kExpanderSwitching, FALSE);
        break;
    }
}

NTSTATUS CEnvy24Hardware::SetClockSource(ULONG code)
{
    SettingsGuard settingsGuard(m_SerialLock);
    // A clock change under running engines would glitch every stream; the refusal is announced
    // so a client that showed the new choice reads the old one back.
    if (!IsStarted() || m_DmaRunning) {
        m_Adapter->SignalSettingsChanged();
        return STATUS_UNSUCCESSFUL;
    }
    if (code > kHighestClockSource)
        return STATUS_UNSUCCESSFUL;

    m_ExternalClock = code != kClockInternal;
    m_Settings.SyncSource = static_cast<SHORT>(code);
    m_Adapter->SetExternalSync(m_ExternalClock);
    SetSampleRateEx(m_CurrentRate, TRUE);
    SaveSettings();
    return STATUS_SUCCESS;
}

ULONG CEnvy24Hardware::GetClockSource() const
{
    return static_cast<ULONG>(static_cast<USHORT>(m_Settings.SyncSource));
}

void CEnvy24Hardware::SetLockState(ULONG state)
{
    m_LockState = state;
    m_Settings.ExternalClockStatus = state;
}

// Runs only while no stream owns the engines; the engine lock keeps a stream from starting until
// the measurement has stopped the capture engine again.
void CEnvy24Hardware::MeasureRate()
{
    EngineGuard engineGuard(m_EngineLock);
    if (m_DmaRunning || m_CaptureBuffer.Virtual == nullptr)
        return;
    ExSetTimerResolution(kOneMillisecond100ns, TRUE);

    const dma::RING_LAYOUT& ring = m_IsEnvy24HT ? dma::kEnvy24HtCapture : dma::kEnvy24Capture;
    ProgramRing(ring.AddressRegister, ring.SizeRegister, ring.CountRegister, ring.CountBytes, m_CaptureBuffer,
                dma::FullRingBytes(ring.FrameBytes), dma::PeriodBytes(ring.FrameBytes, kMaxPeriodFrames));
    WriteRegister(kRegisterMt, kMtDmaControl, m_IsEnvy24HT ? kHtDmaRunCapture : kDmaRunCapture, 1);

    SleepFor100ns(kSettleDelay100ns);
    const LONG p0 = static_cast<LONG>(GetCapturePosition(kMaxPeriodFrames));
    const LONGLONG t0 = Now100ns();
    SleepFor100ns(kMeasureWindow100ns);
    const LONG p1 = static_cast<LONG>(GetCapturePosition(kMaxPeriodFrames));
    const LONGLONG t1 = Now100ns();

    WriteRegister(kRegisterMt, kMtDmaControl, kDmaStopAll, 1);
    WriteRegister(kRegisterMt, kMtInterruptControl, m_IsEnvy24HT ? kHtMtAcknowledgeAll : kMtAcknowledgeBothMasked, 1);
    ExSetTimerResolution(0, FALSE);

    LONG frames = p1 - p0;
    if (frames < 0)
        frames += static_cast<LONG>(kRingPeriods * kMaxPeriodFrames);
    const LONGLONG elapsed = t1 - t0;
    if (elapsed > 0)
        m_MeasuredRate = static_cast<ULONG>(static_cast<LONGLONG>(frames) * dma::kUnitsPerSecond100ns / elapsed);
}

ULONG CEnvy24Hardware::TrackExternalRate()
{
    const ULONG previousDetection = m_DetectedRate;
    m_DetectedRate = 0;
    if (!m_ExternalClock)
        return m_CurrentRate;

    const ULONG first = m_LowestRateIndex > kLowestFollowedIndex ? m_LowestRateIndex : kLowestFollowedIndex;
    for (ULONG i = first; i <= m_HighestRateIndex && i < kRateCount; ++i) {
        if (m_MeasuredRate + kFollowTolerance > kRates[i] && m_MeasuredRate < kRates[i] + kFollowTolerance)
            m_DetectedRate = kRates[i];
    }

    if (m_DetectedRate == 0) {
        // One stray measurement is forgiven; the second in a row drops the lock.
        if (m_MissCount > 0) {
            m_Adapter->SetExternalLocked(FALSE);
            SetLockState(kLockLost);
            m_MissCount = 0;
        } else {
            m_DetectedRate = previousDetection;
            ++m_MissCount;
        }
        return m_CurrentRate;
    }

    m_MissCount = 0;
    if (m_DetectedRate == m_CurrentRate) {
        if (m_LockState != kLocked) {
            m_Adapter->SetExternalLocked(TRUE);
            SetLockState(kLocked);
            m_Adapter->SignalSettingsChanged();
        }
    } else {
        if (m_LockState != kLockMismatch) {
            m_Adapter->SetExternalLocked(FALSE);
            SetLockState(kLockMismatch);
        }
        // Refused while any stream runs; the next check asks again.
        (void)m_Adapter->SetSampleRate(static_cast<LONG>(m_DetectedRate));
    }
    return m_CurrentRate;
}
