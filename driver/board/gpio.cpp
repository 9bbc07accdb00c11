// The controller's GPIO lines and their shadow. Every line change derives the new value from the
// shadow (the last value written), never from a read of the register: lines the board drives as
// inputs read back what the chips drive, not what the driver wrote.
//
// The shadow is changed under the board's serial lock, so a line change never lands inside a
// transfer of another thread. The Envy24 has 8 lines and the Envy24HT 24; on the Envy24 a line
// above 7 changes only the shadow.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/serial_link.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

// The Envy24HT image keeps each per-line field as three bytes, lines 0-7 first.
ULONG ImageLines(const UCHAR* image, ULONG first)
{
    return image[first] | (image[first + 1] << 8) | (image[first + 2] << 16);
}

}  // namespace

void CEnvy24Hardware::WriteGpioLocked(ULONG value)
{
    if (m_IsEnvy24HT) {
        WriteRegister(kRegisterCcs, kHtCcsGpioDataLow, value & kHtGpioLowMask, 2);
        WriteRegister(kRegisterCcs, kHtCcsGpioDataHigh, (value >> kHtGpioHighShift) & kHtGpioHighMask, 1);
    } else {
        WriteRegister(kRegisterIndexed, kIndexGpioData, value & kEnvy24GpioMask, 1);
    }
    m_GpioShadow = value;
}

void CEnvy24Hardware::SetGpioLineLocked(ULONG line, BOOLEAN on)
{
    if (line >= kHtGpioLines)
        return;
    const ULONG bit = 1u << line;
    WriteGpioLocked(on ? (m_GpioShadow | bit) : (m_GpioShadow & ~bit));
}

// The select field of Orvik Fell changes in one write, so no other chip number appears on the
// lines in between.
void CEnvy24Hardware::SetSelectFieldLocked(ULONG value)
{
    const ULONG mask = serial::kSelectFieldMask << serial::kSelectFieldShift;
    WriteGpioLocked((m_GpioShadow & ~mask) | ((value & serial::kSelectFieldMask) << serial::kSelectFieldShift));
}

void CEnvy24Hardware::WriteGpio(ULONG value)
{
    serial::SerialLinkGuard guard(m_SerialLock);
    WriteGpioLocked(value);
}

void CEnvy24Hardware::SetGpioLine(ULONG line, BOOLEAN on)
{
    serial::SerialLinkGuard guard(m_SerialLock);
    SetGpioLineLocked(line, on);
}

ULONG CEnvy24Hardware::ReadGpio()
{
    if (m_IsEnvy24HT) {
        return (ReadRegister(kRegisterCcs, kHtCcsGpioDataHigh, 1) << kHtGpioHighShift) |
               ReadRegister(kRegisterCcs, kHtCcsGpioDataLow, 2);
    }
    return ReadRegister(kRegisterIndexed, kIndexGpioData, 1);
}

BOOLEAN CEnvy24Hardware::GetGpioLine(ULONG line)
{
    if (line >= kHtGpioLines)
        return FALSE;
    return (ReadGpio() >> line) & 1 ? TRUE : FALSE;
}

// Write mask, data and direction from the EEPROM image (an image of zeros makes every line an
// input).
void CEnvy24Hardware::SetupGpioFromEeprom()
{
    serial::SerialLinkGuard guard(m_SerialLock);
    const UCHAR* e = m_Eeprom;
    if (!m_IsEnvy24HT) {
        WriteRegister(kRegisterIndexed, kIndexGpioWriteMask, e[kEepromGpioWriteMask], 1);
        WriteRegister(kRegisterIndexed, kIndexGpioData, e[kEepromGpioData], 1);
        m_GpioShadow = e[kEepromGpioData];
        WriteRegister(kRegisterIndexed, kIndexGpioDirection, e[kEepromGpioDirection], 1);
        return;
    }
    const ULONG direction = ImageLines(e, kEepromHtGpioDirection);
    const ULONG writeMask = ImageLines(e, kEepromHtGpioWriteMask);
    const ULONG data = ImageLines(e, kEepromHtGpioData);
    WriteRegister(kRegisterCcs, kHtCcsGpioDirection, direction, 4);
    WriteRegister(kRegisterCcs, kHtCcsGpioWriteMaskLow, writeMask & kHtGpioLowMask, 2);
    WriteRegister(kRegisterCcs, kHtCcsGpioDataLow, data & kHtGpioLowMask, 2);
    WriteRegister(kRegisterCcs, kHtCcsGpioWriteMaskHigh, writeMask >> kHtGpioHighShift, 1);
    WriteRegister(kRegisterCcs, kHtCcsGpioDataHigh, data >> kHtGpioHighShift, 1);
    m_GpioShadow = data;
}
