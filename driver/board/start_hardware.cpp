// Start and stop of the board as a whole: buffers, settings, interrupt, controller and filters
// on the way up; interrupts, buffers and the GPIO lines on the way down. PASSIVE_LEVEL, from the
// adapter's PnP start, stop, removal and power paths.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/sample_rate_plan.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::envy24;

// Steps 1-5 bring the board up and stop at the first failure; the mixer, routing, rate and clock
// steps run in any case so the board is left in a defined state; only a complete start marks the
// board running and starts the periodic monitoring.
NTSTATUS CEnvy24Hardware::StartHardware()
{
    NTSTATUS status = AllocateDmaBuffers();
    if (NT_SUCCESS(status))
        LoadSettingsOrDefaults();  // falls back to the defaults by itself
    if (NT_SUCCESS(status))
        status = ConnectInterrupt();
    if (NT_SUCCESS(status))
        status = InitController();
    if (NT_SUCCESS(status))
        status = CreateFilterSet();

    ApplyMonitorMix();
    ApplyOutputRouting();
    // The stored rate and clock source are applied through the usual paths; a refusal leaves
    // the board at its current rate and clock, which does not fail the start. Both paths save
    // the block, so a board that starts without a stored block writes its defaults here, at its
    // first start, and not only at the first change.
    (void)m_Adapter->SetSampleRate(static_cast<LONG>(m_Settings.SampleRate));
    (void)SetClockSource(static_cast<ULONG>(m_Settings.SyncSource));
    m_Adapter->SetExternalLocked(TRUE);
    // Through the setter, so the block's clock status says "locked" too: a board that lost its
    // clock before the restart would otherwise keep the stored 0 and save it again and again.
    SetLockState(rate::kLocked);

    if (NT_SUCCESS(status)) {
        m_Running = TRUE;
        m_Adapter->SetHardwareReady(TRUE);
    }
    return status;
}

void CEnvy24Hardware::StopHardware()
{
    // A board whose detection failed before its control block was found has no registers to
    // write: port 0 and up belong to other devices.
    const BOOLEAN haveRegisters = m_CcsBase != 0;
    if (haveRegisters)
        WriteRegister(kRegisterCcs, kCcsInterruptMask, kInterruptAll, 1);
    // A stop, removal or power-down with a stream running: the engines stop before their rings
    // are freed, or they would go on moving audio into memory that belongs to someone else.
    if (haveRegisters && m_DmaRunning)
        StopDma();
    DisconnectInterrupt();
    FreeDmaBuffers();
    if (!haveRegisters)
        return;
    if (m_IsEnvy24HT) {
        // The Envy24HT board (Orvik Loch) powers its converters down.
        SetGpioLine(rate::kLochLineConverterRun, FALSE);
        // All lines become inputs, and no line is written any more.
        WriteRegister(kRegisterCcs, kHtCcsGpioDirection, 0, 2);
        WriteRegister(kRegisterCcs, kHtCcsGpioWriteMaskLow, kHtGpioLowMask, 2);
    } else {
        WriteRegister(kRegisterIndexed, kIndexGpioDirection, 0, 1);
    }
}
