// Controller reset and initialisation, and the board-specific start-up that follows it: maps,
// FPGA, converters, transceiver and start-up options, then the stored levels and digital-output
// settings.
//
// Called at PASSIVE_LEVEL from StartHardware and at power-up, with the settings block loaded.
// Always succeeds: nothing on the board reports errors.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/serial_link.h"
#include "board/serial_link_wiring.h"
#include "board/transceiver_registers.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

constexpr ULONG kResetSettleMicroseconds = 100;
constexpr ULONG kLinkResetPulseMicroseconds = 10;
constexpr ULONG kLinkResetSettleMicroseconds = 100;

}  // namespace

NTSTATUS CEnvy24Hardware::InitController()
{
    WriteRegister(kRegisterCcs, kCcsControl, kControlReset, 1);
    KeStallExecutionProcessor(kResetSettleMicroseconds);
    WriteRegister(kRegisterCcs, kCcsControl, 0, 1);
    KeStallExecutionProcessor(kResetSettleMicroseconds);

    if (m_IsEnvy24HT) {
        WriteRegister(kRegisterCcs, kHtCcsInitSequence, kHtInitSequenceFirst, 1);
        WriteRegister(kRegisterCcs, kHtCcsInitSequence, kHtInitSequenceSecond, 1);
    } else {
        WriteRegister(kRegisterMt, kMtInitOne, 1, 1);
        WriteRegister(kRegisterCcs, kCcsInitZero, 0, 1);
        USHORT command = 0;
        ReadPciConfig(&command, kPciCommand, sizeof(command));  // read for the bus, value unused
        USHORT zero = 0;
        WritePciConfig(&zero, kPciLegacyControl, sizeof(zero));
        WriteRegister(kRegisterMt, kMtInitZero, 0, 1);
    }

    WriteRegister(kRegisterMt, kMtConverterLinkReset, kConverterLinkReset, 1);
    KeStallExecutionProcessor(kLinkResetPulseMicroseconds);
    WriteRegister(kRegisterMt, kMtConverterLinkReset, 0, 1);
    KeStallExecutionProcessor(kLinkResetSettleMicroseconds);

    ReadEeprom();

    if (m_IsEnvy24HT) {
        for (ULONG i = 0; i < kHtCcsConfigurationBytes; ++i)
            WriteRegister(kRegisterCcs, kHtCcsConfiguration + i, m_RawConfig[i], 1);
    } else {
        ULONG configuration = m_Eeprom[kEepromConfiguration] | (m_Eeprom[kEepromConfiguration + 1] << 8) |
                              (m_Eeprom[kEepromConfiguration + 2] << 16) |
                              (static_cast<ULONG>(m_Eeprom[kEepromConfiguration + 3]) << 24);
        WritePciConfig(&configuration, kPciControllerConfiguration, sizeof(configuration));
    }

    SetInterruptMask(kInterruptAll, TRUE);
    StopDma();
    SetupGpioFromEeprom();
    CheckSecondRevision();
    InitBoard();
    ResetMidiAtStart();
    return STATUS_SUCCESS;
}

// Orvik Tarn and Orvik Brook exist in a second revision that carries the digital transceiver; the
// chip's identification tells them apart.
void CEnvy24Hardware::CheckSecondRevision()
{
    if (m_ModelCode != kModelOrvikTarn && m_ModelCode != kModelOrvikBrook)
        return;
    if (ReadTransceiver(transceiver::kIdentificationRegister) != transceiver::kIdentification)
        return;
    m_ModelCode = m_ModelCode == kModelOrvikTarn ? kModelOrvikTarnR2 : kModelOrvikBrookR2;
}

// Options that depend on a finished FPGA, converter and transceiver start-up.
void CEnvy24Hardware::ApplyStartupOptions()
{
    if (serial::WiringOf(m_ModelCode).channel910SourceAtStart)
        SetExpanderBit(serial::kExpanderChannel910Source, m_Settings.Channel910Source != 0);
}

void CEnvy24Hardware::InitBoard()
{
    m_TransceiverPresent = FALSE;
    LoadModelMaps();
    LoadFpga();
    InitConverters();
    if (serial::WiringOf(m_ModelCode).startsTransceiver)
        InitTransceiver();
    ApplyStartupOptions();
    ApplyInputLevels();
    ApplyOutputLevels();
    ApplyDigitalOutputSettings();
}
