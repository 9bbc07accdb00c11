// The wiring table of the serial chips, one row per model.

#include "board/serial_link_wiring.h"

#include "board/model_codes.h"
#include "board/serial_link.h"

namespace kestrel::serial {
namespace {

constexpr SelectLine kNoSelect = {SelectKind::None, 0};
// The number is stored as the plain line; the inversion for active low happens in
// DriveSelectLocked, so a row never states a level.
constexpr SelectLine Gpio(UCHAR line) { return {SelectKind::GpioLow, line}; }
// The bit must be below kExpanderBits. SetExpanderBitLocked returns without an error for a larger
// one, and the chip would then never be selected.
constexpr SelectLine Expander(UCHAR bit) { return {SelectKind::ExpanderLow, bit}; }
// Use values 0 to 6 only. The field holds 7 when nothing is selected, so a chip placed at 7 would
// look selected whenever the others are released.
constexpr SelectLine Field(UCHAR value) { return {SelectKind::Field, value}; }

// The chip address sits in the top three bits: 0xA0 is 101 followed by five zero bits, which
// leaves room for the register number below it.
constexpr UCHAR kCodecAddress = 0xA0;     // chip address 101
constexpr UCHAR kAlternateAddress = 0x20; // chip address 001
// The mask must not overlap the address bits. 0x1F covers bits 0 to 4 and 0xA0 uses bits 7 and 5,
// so register 6 at this address reads 0xA6.
constexpr UCHAR kFiveBitRegister = 0x1F;
constexpr UCHAR kFourBitRegister = 0x0F;
// Fills the unused places of a row, because a chip's number is its position in the array. Orvik
// Loch needs one in front so that its converters become 1 and 2.
constexpr ConverterChip kNoChip = {kNoSelect, 0};
constexpr UCHAR kTransceiverLine = 4;

// Rows are filled by position, and the neighbouring BOOLEAN and channel fields would swap without
// a compile error, so check a new row against BoardWiring. Channels count from 1 and both ends of
// a range are included; a first output channel of 0 makes ReprogramOutputLevels skip the board. A
// CodecAttenuation range must fit the chips listed: on Orvik Fell channel 8 falls on chip (8 - 1)
// / 2 = 3, the last one. A transceiver select may be present while startsTransceiver is FALSE, as
// on Orvik Tarn.
constexpr BoardWiring kWiring[] = {
    // Orvik Tarn: older transmitter; the transceiver select is used for the identification read.
    {kModelOrvikTarn, ConverterProtocol::None, 0, {kNoChip, kNoChip, kNoChip, kNoChip}, ConverterStartup::None,
     FALSE, Gpio(kTransceiverLine), FALSE, DigitalOutputPath::OldTransmitter, 0, 0, OutputLevelRule::None, 0, 0,
     FpgaImage::None, FALSE, FALSE, TRUE},
    {kModelOrvikTarnR2, ConverterProtocol::None, 0, {kNoChip, kNoChip, kNoChip, kNoChip}, ConverterStartup::None,
     FALSE, Gpio(kTransceiverLine), TRUE, DigitalOutputPath::Transceiver, 0, 0, OutputLevelRule::None, 0, 0,
     FpgaImage::None, FALSE, FALSE, TRUE},
    {kModelOrvikFord, ConverterProtocol::None, 0, {kNoChip, kNoChip, kNoChip, kNoChip}, ConverterStartup::None,
     FALSE, kNoSelect, FALSE, DigitalOutputPath::OldTransmitter, 0, 0, OutputLevelRule::None, 0, 0,
     FpgaImage::None, TRUE, FALSE, FALSE},
    {kModelOrvikBrook, ConverterProtocol::A, kFiveBitRegister,
     {{Gpio(6), kCodecAddress}, {Gpio(7), kCodecAddress}, kNoChip, kNoChip}, ConverterStartup::Codecs, TRUE,
     Gpio(kTransceiverLine), FALSE, DigitalOutputPath::OldTransmitter, 1, 4, OutputLevelRule::CodecAttenuation, 1,
     8, FpgaImage::None, FALSE, FALSE, FALSE},
    {kModelOrvikBrookR2, ConverterProtocol::A2, kFiveBitRegister,
     {{Gpio(5), kCodecAddress}, {Gpio(6), kCodecAddress}, kNoChip, kNoChip}, ConverterStartup::Codecs, TRUE,
     Gpio(kTransceiverLine), TRUE, DigitalOutputPath::Transceiver, 1, 4, OutputLevelRule::CodecAttenuation, 1, 8,
     FpgaImage::None, FALSE, FALSE, FALSE},
    {kModelOrvikRill, ConverterProtocol::A, kFiveBitRegister,
     {{Gpio(6), kCodecAddress}, {Gpio(7), kCodecAddress}, kNoChip, kNoChip}, ConverterStartup::Codecs, TRUE,
     kNoSelect, FALSE, DigitalOutputPath::None, 1, 4, OutputLevelRule::CodecAttenuation, 1, 8, FpgaImage::None,
     FALSE, FALSE, FALSE},
    {kModelOrvikMere, ConverterProtocol::C, kFourBitRegister, {{Gpio(5), kCodecAddress}, kNoChip, kNoChip, kNoChip},
     ConverterStartup::FixedInputCodec, FALSE, Gpio(kTransceiverLine), TRUE, DigitalOutputPath::Transceiver, 1, 2,
     OutputLevelRule::SingleCodec, 0, 0, FpgaImage::None, FALSE, FALSE, TRUE},
    {kModelOrvikTdif, ConverterProtocol::C, kFiveBitRegister,
     {{Expander(kExpanderConverterSelect), kCodecAddress}, kNoChip, kNoChip, kNoChip},
     ConverterStartup::FixedInputCodec, FALSE, Expander(kExpanderTransceiverSelect), TRUE,
     DigitalOutputPath::Transceiver, 9, 10, OutputLevelRule::SingleCodec, 0, 0, FpgaImage::Tdif, FALSE, TRUE,
     FALSE},
    {kModelOrvikQlink, ConverterProtocol::C, kFiveBitRegister,
     {{Expander(kExpanderConverterSelect), kCodecAddress}, kNoChip, kNoChip, kNoChip},
     ConverterStartup::FixedInputCodec, FALSE, Expander(kExpanderTransceiverSelect), TRUE,
     DigitalOutputPath::Transceiver, 9, 10, OutputLevelRule::SingleCodec, 0, 0, FpgaImage::Qlink, FALSE, TRUE,
     FALSE},
    {kModelOrvikWeir, ConverterProtocol::C, kFourBitRegister,
     {{Gpio(5), kAlternateAddress}, kNoChip, kNoChip, kNoChip}, ConverterStartup::EightChannelDac, FALSE,
     Gpio(kTransceiverLine), TRUE, DigitalOutputPath::Transceiver, 1, 8, OutputLevelRule::EightChannelDac, 0, 0,
     FpgaImage::None, FALSE, FALSE, FALSE},
    {kModelOrvikFell, ConverterProtocol::B, kFourBitRegister,
     {{Field(0), kCodecAddress}, {Field(1), kCodecAddress}, {Field(2), kCodecAddress}, {Field(3), kCodecAddress}},
     ConverterStartup::Codecs, FALSE, Field(4), TRUE, DigitalOutputPath::Transceiver, 1, 8,
     OutputLevelRule::CodecAttenuation, 1, 8, FpgaImage::None, FALSE, FALSE, TRUE},
    // Orvik Loch numbers its converters 1 (the ADC) and 2 (the multichannel DAC).
    {kModelOrvikLoch, ConverterProtocol::D, kFiveBitRegister,
     {kNoChip, {Gpio(7), kAlternateAddress}, {Gpio(4), kCodecAddress}, kNoChip}, ConverterStartup::Envy24HtBoard,
     FALSE, kNoSelect, FALSE, DigitalOutputPath::Envy24Ht, 1, 2, OutputLevelRule::MonitorMaster, 0, 0,
     FpgaImage::None, FALSE, FALSE, TRUE},
    {kModelPellamMerlin, ConverterProtocol::None, 0, {kNoChip, kNoChip, kNoChip, kNoChip}, ConverterStartup::None,
     FALSE, kNoSelect, FALSE, DigitalOutputPath::None, 0, 0, OutputLevelRule::None, 0, 0, FpgaImage::None, FALSE,
     FALSE, FALSE},
    {kModelOstrelSaker, ConverterProtocol::None, 0, {kNoChip, kNoChip, kNoChip, kNoChip}, ConverterStartup::None,
     FALSE, kNoSelect, FALSE, DigitalOutputPath::None, 0, 0, OutputLevelRule::None, 0, 0, FpgaImage::None, FALSE,
     FALSE, FALSE},
    {kModelVarnockKestrel, ConverterProtocol::A2, kFiveBitRegister,
     {{Gpio(5), kCodecAddress}, {Gpio(6), kCodecAddress}, kNoChip, kNoChip}, ConverterStartup::Codecs, TRUE,
     Gpio(kTransceiverLine), TRUE, DigitalOutputPath::Transceiver, 1, 4, OutputLevelRule::CodecAttenuation, 1, 8,
     FpgaImage::None, FALSE, FALSE, FALSE},
};

// Every kind, rule and path is None here, so code that switches on them falls through without
// touching a line. ReprogramOutputLevels, for one, returns before its channel loop.
constexpr BoardWiring kUnknownBoard = {0, ConverterProtocol::None, 0, {kNoChip, kNoChip, kNoChip, kNoChip},
                                       ConverterStartup::None, FALSE, kNoSelect, FALSE, DigitalOutputPath::None,
                                       0, 0, OutputLevelRule::None, 0, 0, FpgaImage::None, FALSE, FALSE, FALSE};

}  // namespace

// SelectTransceiverLocked calls this again for each select change instead of keeping the row, so
// the lookup has to stay cheap and free of side effects. The rows are constant static data, so the
// returned reference stays valid.
const BoardWiring& WiringOf(ULONG modelCode)
{
    for (const BoardWiring& row : kWiring) {
        // The first match wins, so a second row with the same model code would never be reached.
        if (row.modelCode == modelCode)
            return row;
    }
    return kUnknownBoard;
}

}  // namespace kestrel::serial
