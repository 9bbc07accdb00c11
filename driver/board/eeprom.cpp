// The board's serial EEPROM on the controller's EEPROM bus: single-byte bus transfers with their
// poll limits, the EEPROM image that configures the controller and the GPIO lines, and the byte
// reads of the upper half that user mode asks for.
//
// PASSIVE_LEVEL: each byte polls the bus up to ten thousand times.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"

using namespace kestrel;
using namespace kestrel::envy24;

BOOLEAN CEnvy24Hardware::ReadEepromBusByte(ULONG address, PUCHAR value)
{
    WriteRegister(kRegisterCcs, kCcsEepromAddress, address & kEepromAddressMask, 1);
    WriteRegister(kRegisterCcs, kCcsEepromDevice, kEepromDeviceRead, 1);
    for (ULONG poll = 0; poll < kEepromReadPollLimit; ++poll) {
        if ((ReadRegister(kRegisterCcs, kCcsEepromStatus, 1) & kEepromReadBusyBits) == 0) {
            *value = static_cast<UCHAR>(ReadRegister(kRegisterCcs, kCcsEepromData, 1));
            return TRUE;
        }
    }
    *value = 0;
    return FALSE;
}

void CEnvy24Hardware::WriteEepromBusByte(ULONG address, UCHAR value)
{
    WriteRegister(kRegisterCcs, kCcsEepromAddress, address & kEepromAddressMask, 1);
    WriteRegister(kRegisterCcs, kCcsEepromData, value, 1);
    WriteRegister(kRegisterCcs, kCcsEepromDevice, kEepromDeviceWrite, 1);
    // The write has no completion status of its own: a bus that stays busy ends it silently.
    for (ULONG poll = 0; poll < kEepromWritePollLimit; ++poll) {
        if ((ReadRegister(kRegisterCcs, kCcsEepromStatus, 1) & kEepromWriteBusyBit) == 0)
            return;
    }
}

NTSTATUS CEnvy24Hardware::ReadEeprom()
{
    RtlZeroMemory(m_Eeprom, sizeof(m_Eeprom));
    RtlZeroMemory(m_RawConfig, sizeof(m_RawConfig));
    UCHAR byte = 0;

    if (!m_IsEnvy24HT) {
        // The size byte says how much of the image the board carries; the driver keeps at most
        // the bytes it knows. A byte that times out reads as 0.
        ReadEepromBusByte(kEepromSize, &byte);
        const ULONG size = byte;
        ReadEepromBusByte(kEepromVersion, &byte);
        const ULONG last = size < kEepromImageBytes ? size : kEepromImageBytes;
        for (ULONG i = 0; i < last; ++i) {
            ReadEepromBusByte(i, &byte);
            m_Eeprom[i] = byte;
        }
        return STATUS_SUCCESS;
    }

    for (ULONG i = 0; i < kEepromConfiguration; ++i) {
        ReadEepromBusByte(i, &byte);
        m_Eeprom[i] = byte;
    }
    for (ULONG i = kEepromHtGpioDirection; i <= kEepromHtLastByte; ++i) {
        ReadEepromBusByte(i, &byte);
        m_Eeprom[i] = byte;
    }
    for (ULONG i = 0; i < kHtCcsConfigurationBytes; ++i) {
        ReadEepromBusByte(kEepromConfiguration + i, &byte);
        m_RawConfig[i] = byte;
    }
    // The image keeps the configuration with the bits the driver decides itself cleared.
    m_Eeprom[kEepromConfiguration] = static_cast<UCHAR>(m_RawConfig[0] & kHtConfig0ImageMask);
    m_Eeprom[kEepromConfiguration + 1] = m_RawConfig[1];
    m_Eeprom[kEepromConfiguration + 2] = m_RawConfig[2];
    m_Eeprom[kEepromConfiguration + 3] = static_cast<UCHAR>(m_RawConfig[3] & kHtConfig3ImageMask);
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::ReadEepromByte(ULONG index, PULONG value)
{
    if (index >= kEepromUpperHalf || value == nullptr)
        return STATUS_INVALID_PARAMETER;
    UCHAR byte = 0;
    ReadEepromBusByte(kEepromUpperHalf + index, &byte);  // a timeout leaves 0
    *value = byte;
    return STATUS_SUCCESS;
}
