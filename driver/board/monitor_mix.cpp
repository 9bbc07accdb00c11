// The monitor mixer, the output routers and direct monitoring. They arrive with the monitor
// mixer; until then the start-up sequence calls them in their place and they leave the mixer
// registers at their reset values.
#include "board/envy24_hardware.h"

// Unfinished: arrives with the monitor mixer.
void CEnvy24Hardware::ApplyMonitorMix()
{
}

// Unfinished: arrives with the monitor mixer.
void CEnvy24Hardware::ApplyOutputRouting()
{
}

// Unfinished: arrives with the monitor mixer. Until then an ASIO host's direct-monitor request
// changes nothing.
NTSTATUS CEnvy24Hardware::SetDirectMonitor(LONG, LONG, LONG, LONG, LONG)
{
    return STATUS_SUCCESS;
}
