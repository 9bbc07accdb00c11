// The periodic poll: every 50 ms from the monitor work item at PASSIVE_LEVEL, beside property
// requests. Each tick reads the meters; every 11th tick (about 550 ms) checks the clock.

#include "board/envy24_hardware.h"
#include "board/sample_rate_plan.h"
#include "core/adapter.h"

using namespace kestrel::rate;

namespace {

constexpr ULONG kTicksPerClockCheck = 10;  // the check runs once the count passes this

}  // namespace

void CEnvy24Hardware::OnMonitorTick()
{
    ++m_PollCount;
    ReadMeters();

    if (++m_TickCount <= kTicksPerClockCheck)
        return;

    if (m_ExternalClock) {
        // Without streams the engines are free to measure the incoming clock; while they run,
        // the period interrupts keep the measured rate current. MeasureRate checks again under
        // the engine lock, so a stream that starts in between is never stopped by it.
        if (!m_DmaRunning)
            MeasureRate();
        TrackExternalRate();
    } else {
        m_MeasuredRate = m_CurrentRate;
        if (m_LockState != kLocked) {
            SetLockState(kLocked);
            m_Adapter->SignalSettingsChanged();
        }
    }
    // While the clock is lost or at another rate, clients hear about it at every check.
    if (m_LockState != kLocked)
        m_Adapter->SignalSettingsChanged();
    m_TickCount = 0;
    ++m_ClockCheckCount;
}
