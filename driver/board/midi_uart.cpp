// The controller's MIDI UART: byte-wise send and receive, the room left in the transmit queue,
// resets, and the record and entry forms the MIDI pins use.
//
// WriteMidi, ReadMidi, MidiOutputSpace, ReadMidiByte and WriteMidiBytes touch only the UART
// ports and may run at DISPATCH_LEVEL (the MIDI timer). ResetMidiAtStart sleeps at
// PASSIVE_LEVEL and spins at raised level.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/serial_link_wiring.h"
#include "board/waits.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

constexpr ULONG kMidiRecordTag = 13;
constexpr ULONG kMidiEntryMaxBytes = sizeof(MIDI_OUTPUT_ENTRY::Data);
// A UART queue holds far fewer bytes; the bound keeps a stuck status from looping forever.
constexpr ULONG kMaxDrainReads = 1024;
constexpr LONGLONG kResetAnswerTimeout100ns = 500000;  // 50 ms
constexpr LONGLONG kResetPollSleep100ns = 10000;       // 1 ms

}  // namespace

NTSTATUS CEnvy24Hardware::WriteMidi(UCHAR byte, BOOLEAN isCommand)
{
    if (m_IsEnvy24HT) {
        if (ReadRegister(kRegisterCcs, kHtCcsMidiTransmitLevel, 1) >= kHtMidiTransmitQueueFull)
            return STATUS_UNSUCCESSFUL;
    } else if (ReadRegister(kRegisterCcs, kCcsMidiCommand, 1) & kMidiStatusCannotSend) {
        return STATUS_UNSUCCESSFUL;
    }
    WriteRegister(kRegisterCcs, isCommand ? kCcsMidiCommand : kCcsMidiData, byte, 1);
    return STATUS_SUCCESS;
}

NTSTATUS CEnvy24Hardware::ReadMidi(PUCHAR byte)
{
    if (m_IsEnvy24HT) {
        if (ReadRegister(kRegisterCcs, kHtCcsMidiReceiveCount, 1) == 0)
            return STATUS_UNSUCCESSFUL;
    } else if (ReadRegister(kRegisterCcs, kCcsMidiCommand, 1) & kMidiStatusNoInput) {
        return STATUS_UNSUCCESSFUL;
    }
    const UCHAR value = static_cast<UCHAR>(ReadRegister(kRegisterCcs, kCcsMidiData, 1));
    if (byte != nullptr)
        *byte = value;
    return STATUS_SUCCESS;
}

ULONG CEnvy24Hardware::MidiOutputSpace()
{
    if (m_IsEnvy24HT)
        return ReadRegister(kRegisterCcs, kHtCcsMidiTransmitLevel, 1) < kHtMidiTransmitRoomThreshold ? 2 : 0;
    return (ReadRegister(kRegisterCcs, kCcsMidiCommand, 1) & kMidiStatusCannotSend) ? 0 : 1;
}

void CEnvy24Hardware::DrainMidiInput()
{
    UCHAR ignored = 0;
    for (ULONG i = 0; i < kMaxDrainReads && NT_SUCCESS(ReadMidi(&ignored)); ++i) {
    }
}

void CEnvy24Hardware::ResetMidiUart()
{
    WriteMidi(kMidiCommandUartMode, TRUE);
    DrainMidiInput();
}

ULONG CEnvy24Hardware::ReadMidiByte(MIDI_INPUT_RECORD* record)
{
    if (record == nullptr)
        return 0;
    UCHAR byte = 0;
    if (!NT_SUCCESS(ReadMidi(&byte)))
        return 0;
    record->Valid = 1;
    record->Data = byte;
    record->Time = static_cast<ULONGLONG>(Now100ns());
    record->Tag = kMidiRecordTag;
    return 1;
}

ULONG CEnvy24Hardware::WriteMidiBytes(ULONG count, const MIDI_OUTPUT_ENTRY* entries)
{
    if (entries == nullptr)
        return 1;
    for (ULONG e = 0; e < count; ++e) {
        const ULONG length = entries[e].Length < kMidiEntryMaxBytes ? entries[e].Length : kMidiEntryMaxBytes;
        for (ULONG i = 0; i < length; ++i)
            WriteMidi(entries[e].Data[i], FALSE);  // a byte the UART cannot take is dropped
    }
    return 1;
}

// Puts the UART of the models that need it into a known state: reset, then wait up to 50 ms for
// its answer. The result is not used by anyone.
NTSTATUS CEnvy24Hardware::ResetMidiAtStart()
{
    if (!serial::WiringOf(m_ModelCode).resetsMidiAtStart)
        return STATUS_UNSUCCESSFUL;

    WriteMidi(kMidiCommandReset, TRUE);
    LARGE_INTEGER start;
    KeQuerySystemTime(&start);
    UCHAR answer = 0;
    for (;;) {
        if (NT_SUCCESS(ReadMidi(&answer)))
            return STATUS_SUCCESS;
        if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
            SleepFor100ns(kResetPollSleep100ns);
        }
        LARGE_INTEGER now;
        KeQuerySystemTime(&now);
        if (now.QuadPart - start.QuadPart >= kResetAnswerTimeout100ns)
            return STATUS_IO_TIMEOUT;
    }
}
