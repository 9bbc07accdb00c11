// The bit-banged serial primitives, the expander latch and chip selects. All of them send the most
// significant bit first. The helpers expect the serial lock held; SetExpanderBit takes it.

#include "board/envy24_hardware.h"
#include "board/serial_link.h"
#include "board/serial_link_wiring.h"

using namespace kestrel;
using namespace kestrel::serial;

namespace {

void Wait(ULONG microseconds) { KeStallExecutionProcessor(microseconds); }

}  // namespace

// line 1 low, data, line 1 high: the chip samples on the rising edge.
void CEnvy24Hardware::SendClock1BitLocked(BOOLEAN bit)
{
    SetGpioLineLocked(kLineClock, FALSE);
    Wait(kBitMicroseconds);
    SetGpioLineLocked(kLineData, bit);
    Wait(kBitMicroseconds);
    SetGpioLineLocked(kLineClock, TRUE);
    Wait(kBitMicroseconds);
}

void CEnvy24Hardware::SendClock5BitLocked(BOOLEAN bit)
{
    SetGpioLineLocked(kLineSlowClock, FALSE);
    SetGpioLineLocked(kLineSlowData, bit);
    Wait(kBitMicroseconds);
    SetGpioLineLocked(kLineSlowClock, TRUE);
    Wait(kBitMicroseconds);
}

void CEnvy24Hardware::SendClock1FastBitLocked(BOOLEAN bit)
{
    SetGpioLineLocked(kLineClock, FALSE);
    SetGpioLineLocked(kLineData, bit);
    Wait(kBitMicroseconds);
    SetGpioLineLocked(kLineClock, TRUE);
    Wait(kBitMicroseconds);
}

void CEnvy24Hardware::SendClock1ByteLocked(UCHAR byte)
{
    for (ULONG i = 0; i < kBitsPerByte; ++i)
        SendClock1BitLocked((byte >> (kBitsPerByte - 1 - i)) & 1);
}

// Shifts the whole shadow into the expander latch and latches it. The variant without waits is
// the one used before the FPGA load.
void CEnvy24Hardware::ShiftExpanderLocked(UCHAR value, BOOLEAN withWaits)
{
    m_ExpanderShadow = value;
    SetGpioLineLocked(kLineExpanderLatch, FALSE);
    SetGpioLineLocked(kLineExpanderClock, FALSE);
    for (ULONG i = 0; i < kExpanderBits; ++i) {
        SetGpioLineLocked(kLineExpanderData, (value >> (kExpanderBits - 1 - i)) & 1);
        if (withWaits)
            Wait(kBitMicroseconds);
        SetGpioLineLocked(kLineExpanderClock, TRUE);
        if (withWaits)
            Wait(kBitMicroseconds);
        SetGpioLineLocked(kLineExpanderClock, FALSE);
        if (withWaits)
            Wait(kBitMicroseconds);
    }
    SetGpioLineLocked(kLineExpanderLatch, TRUE);
    if (withWaits)
        Wait(kBitMicroseconds);
    SetGpioLineLocked(kLineExpanderLatch, FALSE);
}

void CEnvy24Hardware::SetExpanderBitLocked(ULONG bit, BOOLEAN on)
{
    if (bit >= kExpanderBits)
        return;
    const UCHAR mask = static_cast<UCHAR>(1u << bit);
    ShiftExpanderLocked(on ? static_cast<UCHAR>(m_ExpanderShadow | mask) : static_cast<UCHAR>(m_ExpanderShadow & ~mask),
                        TRUE);
}

void CEnvy24Hardware::SetExpanderBit(ULONG bit, BOOLEAN on)
{
    SerialLinkGuard guard(m_SerialLock);
    SetExpanderBitLocked(bit, on);
}

// Drives one chip select: active-low lines and expander bits go low when selected; the select
// field takes its value when selected and the idle value 7 when released.
void CEnvy24Hardware::DriveSelectLocked(UCHAR kind, UCHAR number, BOOLEAN selected)
{
    switch (static_cast<SelectKind>(kind)) {
    case SelectKind::GpioLow:
        SetGpioLineLocked(number, !selected);
        break;
    case SelectKind::ExpanderLow:
        SetExpanderBitLocked(number, !selected);
        break;
    case SelectKind::Field:
        SetSelectFieldLocked(selected ? number : kSelectFieldIdle);
        break;
    case SelectKind::None:
        break;
    }
}

void CEnvy24Hardware::SelectTransceiverLocked(BOOLEAN selected)
{
    const SelectLine& select = WiringOf(m_ModelCode).transceiver;
    DriveSelectLocked(static_cast<UCHAR>(select.kind), select.number, selected);
}
