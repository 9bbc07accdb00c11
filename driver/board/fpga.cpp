// FPGA configuration of Orvik TDIF and Orvik Q-LINK: the whole .bit file (header included) is
// shifted into the FPGA's serial configuration port on the clock-1 link, followed by extra clocks
// that let the device start up. The port has no status line, so the load cannot fail.
//
// PASSIVE_LEVEL, from InitController. The load takes about 1.7 s of busy waiting and holds the
// serial lock all that time.

#include "board/envy24_hardware.h"
#include "board/serial_link.h"
#include "board/serial_link_wiring.h"
#include "firmware/fpga_images.h"

using namespace kestrel;
using namespace kestrel::serial;

NTSTATUS CEnvy24Hardware::LoadFpga()
{
    const FpgaImage which = WiringOf(m_ModelCode).fpga;
    if (which == FpgaImage::None)
        return STATUS_SUCCESS;
    const unsigned char* image = which == FpgaImage::Tdif ? g_TdifFpgaImage : g_QLinkFpgaImage;
    const ULONG size = static_cast<ULONG>(which == FpgaImage::Tdif ? g_TdifFpgaImageSize : g_QLinkFpgaImageSize);

    SerialLinkGuard guard(m_SerialLock);
    SetGpioLineLocked(kLineFpgaProgram, TRUE);
    SetGpioLineLocked(kLineFpgaExpanderLatch, FALSE);
    ShiftExpanderLocked(kExpanderBeforeFpgaLoad, FALSE);

    // A low pulse on the program line clears the FPGA and restarts configuration.
    SetGpioLineLocked(kLineFpgaProgram, FALSE);
    KeStallExecutionProcessor(kFpgaProgramPulseMicroseconds);
    SetGpioLineLocked(kLineFpgaProgram, TRUE);

    for (ULONG i = 0; i < size; ++i)
        SendClock1ByteLocked(image[i]);
    for (ULONG i = 0; i < kFpgaTrailingClocks; ++i) {
        SetGpioLineLocked(kLineClock, FALSE);
        KeStallExecutionProcessor(kBitMicroseconds);
        SetGpioLineLocked(kLineClock, TRUE);
        KeStallExecutionProcessor(kBitMicroseconds);
    }
    return STATUS_SUCCESS;
}
