// The digital audio transceiver on its 4-wire serial link: register write and read, the start-up,
// and the channel-status bytes it transmits.
//
// A write is 0x20, the register and the value; a read sends 0x20 and the register, reselects the
// chip, sends 0x21 and clocks the answer in on line 2. Models without a transceiver select write
// nothing and read 0. PASSIVE_LEVEL.

#include "board/envy24_hardware.h"
#include "board/serial_link.h"
#include "board/serial_link_wiring.h"
#include "board/transceiver_registers.h"

using namespace kestrel;
using namespace kestrel::serial;
using namespace kestrel::transceiver;

namespace {

struct RegisterValue {
    UCHAR reg;
    UCHAR value;
};
// The operating configuration, written while the chip is stopped.
constexpr RegisterValue kTransceiverStartup[] = {
    {1, 0x01},  {2, 0x00},  {3, 0x0C},  {4, 0x00},  {5, 0x05},  {6, 0x05},  {9, 0x00},
    {10, 0x00}, {11, 0x00}, {12, 0x00}, {13, 0x00}, {14, 0x00}, {17, 0x1F}, {18, 0x18}, {19, 0x10},
};

UCHAR ReverseBits(UCHAR value)
{
    UCHAR reversed = 0;
    for (ULONG i = 0; i < kBitsPerByte; ++i) {
        if (value & (1u << i))
            reversed = static_cast<UCHAR>(reversed | (1u << (kBitsPerByte - 1 - i)));
    }
    return reversed;
}

// Channel-status blocks the settings start from: byte values by IEC 60958 numbering.
struct StatusBlock {
    UCHAR bytes[3];
};
constexpr StatusBlock kStatusBlocks[] = {
    {{0x00, 0x02, 0x00}},  // kStatusConsumer
    {{0x01, 0x82, 0x2C}},  // kStatusProfessional
    {{0x02, 0x82, 0x2C}},  // kStatusNonAudioConsumer
};
static_assert(sizeof(kStatusBlocks) / sizeof(kStatusBlocks[0]) == kStatusNonAudioConsumer + 1);

}  // namespace

void CEnvy24Hardware::WriteTransceiver(ULONG reg, ULONG value)
{
    if (WiringOf(m_ModelCode).transceiver.kind == SelectKind::None)
        return;
    SerialLinkGuard guard(m_SerialLock);
    SelectTransceiverLocked(TRUE);
    KeStallExecutionProcessor(kBitMicroseconds);
    SendClock1ByteLocked(kWriteCommand);
    SendClock1ByteLocked(static_cast<UCHAR>(reg));
    SendClock1ByteLocked(static_cast<UCHAR>(value));
    SelectTransceiverLocked(FALSE);
    KeStallExecutionProcessor(kBitMicroseconds);
}

ULONG CEnvy24Hardware::ReadTransceiver(ULONG reg)
{
    if (WiringOf(m_ModelCode).transceiver.kind == SelectKind::None)
        return 0;
    SerialLinkGuard guard(m_SerialLock);
    SelectTransceiverLocked(TRUE);
    KeStallExecutionProcessor(kBitMicroseconds);
    SendClock1ByteLocked(kWriteCommand);
    SendClock1ByteLocked(static_cast<UCHAR>(reg));
    // Reselecting starts the read cycle (on the select field: idle 7, then 4 again).
    SelectTransceiverLocked(FALSE);
    SelectTransceiverLocked(TRUE);
    SendClock1ByteLocked(kReadCommand);
    ULONG value = 0;
    for (ULONG i = 0; i < kBitsPerByte; ++i) {
        SetGpioLineLocked(kLineClock, FALSE);
        KeStallExecutionProcessor(kBitMicroseconds);
        value = (value << 1) | (GetGpioLine(kLineReadData) ? 1u : 0u);
        KeStallExecutionProcessor(kBitMicroseconds);
        SetGpioLineLocked(kLineClock, TRUE);
        KeStallExecutionProcessor(kBitMicroseconds);
    }
    SelectTransceiverLocked(FALSE);
    KeStallExecutionProcessor(kBitMicroseconds);
    return value;
}

// Starts the transceiver when the board carries one; a board whose chip does not identify itself
// is left alone.
void CEnvy24Hardware::InitTransceiver()
{
    SerialLinkGuard guard(m_SerialLock);
    m_TransceiverPresent = ReadTransceiver(kIdentificationRegister) == kIdentification;
    if (!m_TransceiverPresent)
        return;
    WriteTransceiver(kControlRegister, ReadTransceiver(kControlRegister) & ~kControlRun);
    for (const RegisterValue& rv : kTransceiverStartup)
        WriteTransceiver(rv.reg, rv.value);
    WriteTransceiver(kControlRegister, ReadTransceiver(kControlRegister) | kControlRun);
}

// The chip keeps channel-status bytes with their bit order reversed.
void CEnvy24Hardware::WriteStatusByte(ULONG index, UCHAR value)
{
    WriteTransceiver(kFirstStatusRegister + index, ReverseBits(value));
}

UCHAR CEnvy24Hardware::ReadStatusByte(ULONG index)
{
    return ReverseBits(static_cast<UCHAR>(ReadTransceiver(kFirstStatusRegister + index)));
}

void CEnvy24Hardware::UpdateStatusByte(ULONG index, UCHAR mask, UCHAR value)
{
    const UCHAR old = ReadStatusByte(index);
    WriteStatusByte(index, static_cast<UCHAR>((old & ~mask) | (value & mask)));
}

// Clears the 24 status bytes and writes the first three of the variant, with the status buffer
// opened for the driver meanwhile.
void CEnvy24Hardware::PrepareStatusBlock(ULONG variant)
{
    if (variant >= sizeof(kStatusBlocks) / sizeof(kStatusBlocks[0]))
        return;
    SerialLinkGuard guard(m_SerialLock);
    const ULONG saved = ReadTransceiver(kStatusBufferRegister);
    WriteTransceiver(kStatusBufferRegister, (saved & kStatusBufferKeepMask) | kStatusBufferUserAccess);
    for (ULONG i = 0; i < kStatusBytes; ++i)
        WriteStatusByte(i, 0);
    for (ULONG i = 0; i < sizeof(kStatusBlocks[0].bytes); ++i) {
        if (kStatusBlocks[variant].bytes[i] != 0)
            WriteStatusByte(i, kStatusBlocks[variant].bytes[i]);
    }
    WriteTransceiver(kStatusBufferRegister, saved);
}
