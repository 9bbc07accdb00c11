#pragma once
// Registers of the digital audio transceiver on the 4-wire serial link, shared by the start-up,
// the channel-status programming and the clock-source code.

#include <ntddk.h>

namespace kestrel::transceiver {

constexpr UCHAR kWriteCommand = 0x20;
constexpr UCHAR kReadCommand = 0x21;

constexpr ULONG kIdentificationRegister = 127;
constexpr ULONG kIdentification = 0x71;

// Register 4: bit 6 runs receiver and transmitter, bit 0 makes the recovered input clock the
// board's clock master.
constexpr ULONG kControlRegister = 4;
constexpr ULONG kControlRun = 0x40;
constexpr ULONG kControlInputClockMaster = 0x01;

// Register 18 opens the channel-status buffer to the driver while bit 2 is set.
constexpr ULONG kStatusBufferRegister = 18;
constexpr ULONG kStatusBufferKeepMask = 0xDB;
constexpr ULONG kStatusBufferUserAccess = 0x04;

// Channel-status byte k (0-23) in register 32 + k, bit order reversed.
constexpr ULONG kFirstStatusRegister = 32;
constexpr ULONG kStatusBytes = 24;

}  // namespace kestrel::transceiver
