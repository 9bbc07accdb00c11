#pragma once
// The bit-banged serial links of the boards: which GPIO lines carry clock, data and latch, the
// expander bits, and the guard that keeps one transfer on a board from interleaving with another.
//
// Every chip on a board (converters, transceiver, older transmitter, expander latch, FPGA) hangs
// off the controller's GPIO lines, so two transfers that overlap would corrupt each other on the
// wire. A transfer therefore holds the board's serial lock from its first to its last line change.

#include <ntddk.h>

namespace kestrel::serial {

// Clock-1 links (converters B, C, D and A2, transceiver, FPGA).
constexpr ULONG kLineClock = 1;
constexpr ULONG kLineData = 3;
constexpr ULONG kLineReadData = 2;  // transceiver answer, sampled while clocking
// Clock-5 link (converter protocol A).
constexpr ULONG kLineSlowClock = 5;
constexpr ULONG kLineSlowData = 4;
// Older digital transmitter: one control word, no select.
constexpr ULONG kLineTransmitterClock = 2;
constexpr ULONG kLineTransmitterData = 3;
// Expander latch (Orvik TDIF, Orvik Q-LINK).
constexpr ULONG kLineExpanderClock = 0;
constexpr ULONG kLineExpanderData = 3;
constexpr ULONG kLineExpanderLatch = 4;
constexpr ULONG kExpanderBits = 8;
constexpr ULONG kExpanderConverterSelect = 3;
constexpr ULONG kExpanderTransceiverSelect = 2;
constexpr ULONG kExpanderChannel910Source = 7;
constexpr UCHAR kExpanderBeforeFpgaLoad = 0xFC;
// FPGA configuration (Orvik TDIF, Orvik Q-LINK).
constexpr ULONG kLineFpgaProgram = 7;
constexpr ULONG kLineFpgaExpanderLatch = 4;
constexpr ULONG kFpgaProgramPulseMicroseconds = 10;
constexpr ULONG kFpgaTrailingClocks = 32;
// Select field of Orvik Fell: GPIO lines 4-6 as one 3-bit number.
constexpr ULONG kSelectFieldShift = 4;
constexpr ULONG kSelectFieldMask = 0x7;
constexpr ULONG kSelectFieldIdle = 7;
// S/PDIF source line (Orvik Ford applies it at start; every model programs it on request).
constexpr ULONG kLineSpdifSource = 4;

// Channel-status blocks the transceiver path starts from.
enum StatusBlockVariant : ULONG {
    kStatusConsumer = 0,
    kStatusProfessional = 1,
    kStatusNonAudioConsumer = 2,
};

constexpr ULONG kBitMicroseconds = 1;  // every half step of a serial bit
constexpr ULONG kBitsPerByte = 8;

// Holds a board's serial lock for the lifetime of the object. The lock is a kernel mutex, so its
// owner may take it again (a transfer keeps it across its own GPIO line changes). Callers run at
// PASSIVE_LEVEL; above APC_LEVEL a wait is not allowed and the guard takes nothing, which only
// the period and MIDI paths could hit and those never touch the serial lines.
class SerialLinkGuard {
public:
    explicit SerialLinkGuard(KMUTEX& lock) : m_Lock(lock), m_Held(KeGetCurrentIrql() <= APC_LEVEL)
    {
        if (m_Held)
            KeWaitForSingleObject(&m_Lock, Executive, KernelMode, FALSE, nullptr);
    }
    ~SerialLinkGuard()
    {
        if (m_Held)
            KeReleaseMutex(&m_Lock, FALSE);
    }
    SerialLinkGuard(const SerialLinkGuard&) = delete;
    SerialLinkGuard& operator=(const SerialLinkGuard&) = delete;

private:
    KMUTEX& m_Lock;
    BOOLEAN m_Held;
};

}  // namespace kestrel::serial
