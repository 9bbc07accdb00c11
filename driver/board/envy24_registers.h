#pragma once
// Register map of the two controller generations the boards are built on: the Envy24 and the
// Envy24HT. Offsets are relative to the base of their block: the control block of 32 ports
// ("CCS") and the multi-track block ("MT", 64 ports on the Envy24, 128 on the Envy24HT). The
// indexed registers of the Envy24 are reached through the CCS index/data pair, the PCI
// configuration registers through configuration requests to the bus driver.
//
// Every offset and bit the driver touches is named here once; all board code includes this file.

#include <ntddk.h>

namespace kestrel::envy24 {

// Port counts of the blocks.
constexpr ULONG kCcsBlockPorts = 0x20;
constexpr ULONG kMtBlockPorts = 0x40;
constexpr ULONG kHtMtBlockPorts = 0x80;

// ---- control block (CCS), both generations ----
constexpr ULONG kCcsControl = 0x00;
constexpr UCHAR kControlReset = 0x80;
constexpr ULONG kCcsInterruptMask = 0x01;  // a set bit masks the source
constexpr ULONG kCcsInterruptStatus = 0x02;  // write 1 to acknowledge
constexpr UCHAR kInterruptAll = 0xFF;
constexpr UCHAR kInterruptMultiTrack = 0x10;
// CCS 0x02 readings an interrupt routine on a shared line does not claim: no source pending, or
// all ones, which is what every port of a removed card reads.
constexpr UCHAR kInterruptStatusNone = 0x00;
constexpr UCHAR kInterruptStatusAbsent = 0xFF;
constexpr ULONG kCcsMidiData = 0x0C;
constexpr ULONG kCcsMidiCommand = 0x0D;  // write: command; read (Envy24): status

// EEPROM bus, both generations.
constexpr ULONG kCcsEepromDevice = 0x10;
constexpr ULONG kCcsEepromAddress = 0x11;
constexpr ULONG kCcsEepromData = 0x12;
constexpr ULONG kCcsEepromStatus = 0x13;
constexpr ULONG kEepromAddressMask = 0xFF;  // the bus carries one address byte
constexpr UCHAR kEepromDeviceRead = 0xA0;
constexpr UCHAR kEepromDeviceWrite = 0xA1;
constexpr UCHAR kEepromReadBusyBits = 0x03;  // both clear: the read byte is in the data register
constexpr UCHAR kEepromWriteBusyBit = 0x01;
constexpr ULONG kEepromReadPollLimit = 10000;
constexpr ULONG kEepromWritePollLimit = 10001;

// ---- Envy24 only ----
constexpr ULONG kCcsIndex = 0x03;
constexpr ULONG kCcsIndexData = 0x04;
constexpr UCHAR kMidiStatusCannotSend = 0x40;   // CCS 0x0D bit 6
constexpr UCHAR kMidiStatusNoInput = 0x80;      // CCS 0x0D bit 7
constexpr ULONG kCcsInitZero = 0x1B;            // written 0 at initialisation

// Indexed registers.
constexpr ULONG kIndexGpioData = 0x20;
constexpr ULONG kIndexGpioWriteMask = 0x21;
constexpr ULONG kIndexGpioDirection = 0x22;  // 1 = output
constexpr ULONG kEnvy24GpioLines = 8;
constexpr ULONG kEnvy24GpioMask = 0xFF;  // all lines, in the 8-bit indexed registers

// PCI configuration registers.
constexpr ULONG kPciCommand = 0x04;                 // 16 bits, read once, value unused
constexpr ULONG kPciLegacyControl = 0x40;           // 16 bits, written 0
constexpr ULONG kPciControllerConfiguration = 0x60; // 32 bits: EEPROM bytes 6-9, low to high

// ---- Envy24HT only ----
constexpr ULONG kHtCcsConfiguration = 0x04;  // 0x04-0x07: EEPROM bytes 6-9 in this order
constexpr ULONG kHtCcsConfigurationBytes = 4;
constexpr ULONG kHtCcsDigitalConfiguration = 0x07;
constexpr UCHAR kHtDigitalOutputEnable = 0x80;
constexpr ULONG kHtCcsMidiTransmitLevel = 0x0A;  // bytes waiting in the transmit queue
constexpr ULONG kHtCcsMidiReceiveCount = 0x0B;   // bytes waiting to be read
constexpr ULONG kHtMidiTransmitQueueFull = 16;
constexpr ULONG kHtMidiTransmitRoomThreshold = 8;  // below this, two bytes of room are reported
constexpr ULONG kHtCcsInitSequence = 0x0E;
constexpr UCHAR kHtInitSequenceFirst = 0x21;
constexpr UCHAR kHtInitSequenceSecond = 0x0F;
constexpr ULONG kHtCcsGpioDataLow = 0x14;       // 16 bits, lines 0-15
constexpr ULONG kHtCcsGpioWriteMaskLow = 0x16;  // 16 bits, lines 0-15, 1 = line not written
constexpr ULONG kHtCcsGpioDirection = 0x18;     // 32 bits, lines 0-23, 1 = output
constexpr ULONG kHtCcsGpioDataHigh = 0x1E;      // 8 bits, lines 16-23
constexpr ULONG kHtCcsGpioWriteMaskHigh = 0x1F; // 8 bits, lines 16-23
constexpr ULONG kHtGpioLines = 24;
constexpr ULONG kHtGpioLowMask = 0xFFFF;  // lines 0-15 in the low registers; all ones writes none
constexpr ULONG kHtGpioHighShift = 16;    // line 16 is bit 0 of the high registers
constexpr ULONG kHtGpioHighMask = 0xFF;

// ---- multi-track block (MT), both generations ----
constexpr ULONG kMtInterruptControl = 0x00;  // DMA interrupt control and status
constexpr ULONG kMtSampleRate = 0x01;
constexpr UCHAR kSampleRateExternal = 0x10;  // slaves the controller to the external clock
constexpr ULONG kMtSerialFormat = 0x02;
constexpr UCHAR kSerialFormatHighRate = 0x08;  // bit 3
constexpr ULONG kMtConverterLinkReset = 0x05;
constexpr UCHAR kConverterLinkReset = 0x80;
constexpr ULONG kMtPlaybackAddress = 0x10;
constexpr ULONG kMtPlaybackSize = 0x14;
constexpr ULONG kMtDmaControl = 0x18;
constexpr ULONG kMtCaptureAddress = 0x20;
constexpr ULONG kMtCaptureSize = 0x24;
constexpr ULONG kMtCaptureCount = 0x26;

// MT 0x00: bits 0-1 report (and acknowledge when written 1) the playback and capture periods.
constexpr UCHAR kMtStatusPlayback = 0x01;
constexpr UCHAR kMtStatusCapture = 0x02;
constexpr UCHAR kMtStatusBits = 0x03;
// Envy24 only: bits 6-7 of MT 0x00 mask the playback and capture interrupts.
constexpr UCHAR kMtMaskPlayback = 0x40;
constexpr UCHAR kMtMaskCapture = 0x80;
constexpr UCHAR kMtAcknowledgeBothMasked = kMtMaskCapture | kMtMaskPlayback | kMtStatusBits;
constexpr UCHAR kMtPlaybackInterruptOnly = kMtMaskCapture | kMtStatusBits;
static_assert(kMtAcknowledgeBothMasked == 0xC3 && kMtPlaybackInterruptOnly == 0x83);
// Envy24HT: MT 0x00 acknowledges with all ones; MT 0x03 masks per engine (bit 0 playback).
constexpr UCHAR kHtMtAcknowledgeAll = 0xFF;
constexpr UCHAR kHtMtPlaybackInterruptOnly = 0xFE;
// MT 0x18: engine run bits.
constexpr UCHAR kDmaRunPlayback = 0x01;
constexpr UCHAR kDmaRunCapture = 0x04;           // Envy24
constexpr UCHAR kHtDmaRunCapture = 0x02;         // Envy24HT
constexpr UCHAR kHtDmaRunDigitalCapture = 0x04;
constexpr UCHAR kHtDmaRunDigitalPlayback = 0x80;
constexpr UCHAR kDmaStopAll = 0x00;
// The start values: every engine of the controller at once.
constexpr UCHAR kDmaRunAll = kDmaRunPlayback | kDmaRunCapture;
constexpr UCHAR kHtDmaRunAll = kDmaRunPlayback | kHtDmaRunCapture | kHtDmaRunDigitalCapture | kHtDmaRunDigitalPlayback;
static_assert(kDmaRunAll == 0x05 && kHtDmaRunAll == 0x87);
// CCS 0x02 on the Envy24HT: the MIDI source alone, which the period interrupt routine leaves.
constexpr UCHAR kHtInterruptMidiOnly = 0x20;

// Envy24 multi-track registers.
constexpr ULONG kMtPlaybackCount = 0x16;
constexpr ULONG kMtRoutingAnalog = 0x30;      // 16 bits
constexpr ULONG kMtRoutingDigital = 0x32;     // 16 bits
constexpr ULONG kMtRoutingCapture = 0x34;     // 32 bits
constexpr ULONG kMtMixerVolume = 0x38;        // 16 bits
constexpr ULONG kMtMixerIndex = 0x3A;
constexpr ULONG kMtInitOne = 0x3B;            // written 1 at initialisation
constexpr ULONG kMtInitZero = 0x3C;           // written 0 at initialisation
constexpr ULONG kMtPeakIndex = 0x3E;
constexpr ULONG kMtPeakData = 0x3F;

// Envy24HT multi-track registers.
constexpr ULONG kHtMtInterruptMask = 0x03;
constexpr ULONG kHtMtPlaybackCount = 0x1C;    // 32 bits
constexpr ULONG kHtMtDmaPause = 0x19;
constexpr ULONG kHtMtRouting = 0x2C;          // 32 bits
constexpr ULONG kHtMtDigitalCaptureAddress = 0x30;
constexpr ULONG kHtMtDigitalCaptureSize = 0x34;
constexpr ULONG kHtMtDigitalCaptureCount = 0x36;
constexpr ULONG kHtMtChannelStatus = 0x3C;    // 16 bits, digital-output channel status
constexpr ULONG kHtMtDigitalPlaybackAddress = 0x40;
constexpr ULONG kHtMtDigitalPlaybackSize = 0x44;
constexpr ULONG kHtMtDigitalPlaybackCount = 0x46;

// ---- MIDI UART commands ----
constexpr UCHAR kMidiCommandReset = 0xFF;
constexpr UCHAR kMidiCommandUartMode = 0x3F;

// ---- EEPROM image layout ----
constexpr ULONG kEepromSize = 4;           // image size in bytes (Envy24 only)
constexpr ULONG kEepromVersion = 5;
constexpr ULONG kEepromConfiguration = 6;  // 6-9
constexpr ULONG kEepromUpperHalf = 128;    // ReadEepromByte reads from here on
// Envy24: GPIO write mask, data, direction.
constexpr ULONG kEepromGpioWriteMask = 10;
constexpr ULONG kEepromGpioData = 11;
constexpr ULONG kEepromGpioDirection = 12;
// Envy24HT: three bytes each, lines 0-7, 8-15, 16-23.
constexpr ULONG kEepromHtGpioDirection = 10;
constexpr ULONG kEepromHtGpioWriteMask = 13;
constexpr ULONG kEepromHtGpioData = 16;
constexpr ULONG kEepromHtLastByte = 18;
// The Envy24HT keeps the configuration bytes raw and stores them masked in the image.
constexpr UCHAR kHtConfig0ImageMask = 0xF3;
constexpr UCHAR kHtConfig3ImageMask = 0x03;

}  // namespace kestrel::envy24
