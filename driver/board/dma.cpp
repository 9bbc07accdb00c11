// DMA rings: the contiguous buffers, programming and starting the engines, and the hardware
// position readers. Every ring holds four periods of P frames; a frame is one 32-bit slot per
// channel of the ring.
//
// AllocateDmaBuffers, FreeDmaBuffers, StartDma and StopDma run at PASSIVE_LEVEL (start, stop and
// stream registration under the adapter's mutex). The position readers run at any IRQL up to the
// device's: the interrupt routine calls them.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

// Allocation sizes: the Envy24 rings at the largest period (512 frames) fill them exactly.
constexpr ULONG kPlaybackBufferBytes = 0x14000;
constexpr ULONG kCaptureBufferBytes = 0x18000;
constexpr ULONG kDigitalBufferBytes = 0x4000;
constexpr ULONG kEnvy24PlaybackClearBytes = 81920;
constexpr ULONG kEnvy24HtPlaybackClearBytes = 0x10000;
constexpr LONGLONG kHighestDmaAddress = 0x0FFFFFFF;

// Bytes per frame of each ring.
constexpr ULONG kEnvy24PlaybackFrameBytes = 40;
constexpr ULONG kEnvy24CaptureFrameBytes = 48;
constexpr ULONG kEnvy24HtPlaybackFrameBytes = 32;
constexpr ULONG kEnvy24HtPairFrameBytes = 8;

// DMA interrupt control (MT 0x00) and engine control (MT 0x18) values.
constexpr UCHAR kEnvy24AcknowledgeBothMasked = 0xC3;
constexpr UCHAR kEnvy24PlaybackInterruptOnly = 0x83;
constexpr UCHAR kEnvy24StartEngines = 0x05;       // playback, capture
constexpr UCHAR kEnvy24HtAcknowledgeAll = 0xFF;
constexpr UCHAR kEnvy24HtPlaybackInterruptOnly = 0xFE;
constexpr UCHAR kEnvy24HtStartEngines = 0x87;     // playback, capture, digital capture, digital playback
constexpr UCHAR kStopEngines = 0;

constexpr ULONG kEnvy24IdleCount = 0xFFFF;
constexpr ULONG kEnvy24HtIdleCount = 0xFFFFFF;
constexpr ULONG kEnvy24HtCountMask = 0xFFFFFF;
constexpr LONGLONG kExternalClockSettle100ns = 100000;  // 10 ms
constexpr LONGLONG kStopDrain100ns = 20000;             // 2 ms
constexpr LONG kReadCursorLag = 6;

void Sleep100ns(LONGLONG units)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -units;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

BOOLEAN AllocateRing(DMA_BUFFER& buffer, ULONG bytes)
{
    PHYSICAL_ADDRESS highest;
    highest.QuadPart = kHighestDmaAddress;
    buffer.Virtual = MmAllocateContiguousMemory(bytes, highest);
    if (buffer.Virtual == nullptr)
        return FALSE;
    buffer.Physical = MmGetPhysicalAddress(buffer.Virtual);
    buffer.Bytes = bytes;
    return TRUE;
}

void FreeRing(DMA_BUFFER& buffer)
{
    if (buffer.Virtual != nullptr)
        MmFreeContiguousMemory(buffer.Virtual);
    buffer = {};
}

void ZeroRing(const DMA_BUFFER& buffer, ULONG bytes)
{
    if (buffer.Virtual != nullptr)
        RtlZeroMemory(buffer.Virtual, bytes < buffer.Bytes ? bytes : buffer.Bytes);
}

// A position of 4P or more (a count read mid-update, or a period change) means nothing.
ULONG ValidPosition(LONG position, ULONG periodFrames)
{
    return position < 0 || static_cast<ULONG>(position) >= kRingPeriods * periodFrames ? 0
                                                                                       : static_cast<ULONG>(position);
}

}  // namespace

NTSTATUS CEnvy24Hardware::AllocateDmaBuffers()
{
    BOOLEAN ok = AllocateRing(m_PlaybackBuffer, kPlaybackBufferBytes) &&
                 AllocateRing(m_CaptureBuffer, kCaptureBufferBytes);
    if (ok && m_IsEnvy24HT)
        ok = AllocateRing(m_DigitalPlaybackBuffer, kDigitalBufferBytes) &&
             AllocateRing(m_DigitalCaptureBuffer, kDigitalBufferBytes);
    if (!ok) {
        FreeDmaBuffers();
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

void CEnvy24Hardware::FreeDmaBuffers()
{
    FreeRing(m_PlaybackBuffer);
    FreeRing(m_CaptureBuffer);
    FreeRing(m_DigitalPlaybackBuffer);
    FreeRing(m_DigitalCaptureBuffer);
}

// Address, size (ring words - 1) and count (period words - 1) of one engine. The Envy24HT zeroes
// the ring as part of programming it, so a new stream never plays what an old one left.
void CEnvy24Hardware::ProgramRing(ULONG addressRegister, ULONG sizeRegister, ULONG countRegister, ULONG registerBytes,
                                  const DMA_BUFFER& buffer, ULONG ringBytes, ULONG periodBytes)
{
    if (m_IsEnvy24HT)
        ZeroRing(buffer, ringBytes);
    WriteRegister(kRegisterMt, addressRegister, buffer.Physical.LowPart, 4);
    WriteRegister(kRegisterMt, sizeRegister, ringBytes / 4 - 1, registerBytes);
    WriteRegister(kRegisterMt, countRegister, periodBytes / 4 - 1, registerBytes);
}

NTSTATUS CEnvy24Hardware::StartDma(ULONG rate, ULONG periodFrames, ULONG startTag)
{
    m_PlayingPeriod = 0;
    m_DmaRunning = TRUE;
    // Clients write three periods ahead of the engine and read six frames behind it.
    const LONG write = static_cast<LONG>(3 * periodFrames);
    for (ULONG set = kChannelCursors; set <= kStreamCursors; ++set) {
        InterlockedExchange(&m_Cursors[set][kCursorPlaybackWrite], write);
        InterlockedExchange(&m_Cursors[set][kCursorDigitalPlaybackWrite], write);
        InterlockedExchange(&m_Cursors[set][kCursorCaptureRead], write - kReadCursorLag);
        InterlockedExchange(&m_Cursors[set][kCursorDigitalCaptureRead], write - kReadCursorLag);
    }
    // An external clock needs a moment to settle after the receiver was (re)started.
    if (m_ExternalClock)
        Sleep100ns(kExternalClockSettle100ns);
    if (periodFrames == 0 || periodFrames > kMaxPeriodFrames) {
        // Nothing was started, so nothing may stay marked as running (it would refuse clock
        // changes until a stop).
        m_DmaRunning = FALSE;
        return STATUS_UNSUCCESSFUL;
    }

    // A new start tag (a new client session) reprograms the rate even when it is unchanged.
    (void)SetSampleRateEx(rate, startTag != m_StartTag);
    m_StartTag = startTag;
    m_PeriodFrames = periodFrames;
    const ULONG p = periodFrames;

    UCHAR control;
    if (!m_IsEnvy24HT) {
        ZeroRing(m_PlaybackBuffer, kEnvy24PlaybackClearBytes);
        ZeroRing(m_CaptureBuffer, kCaptureBufferBytes);
        (void)ReadRegister(kRegisterMt, kMtInterruptControl, 1);
        WriteRegister(kRegisterMt, kMtInterruptControl, kEnvy24AcknowledgeBothMasked, 1);
        ProgramRing(kMtPlaybackAddress, kMtPlaybackSize, kMtPlaybackCount, 2, m_PlaybackBuffer,
                    kRingPeriods * kEnvy24PlaybackFrameBytes * p, kEnvy24PlaybackFrameBytes * p);
        ProgramRing(kMtCaptureAddress, kMtCaptureSize, kMtCaptureCount, 2, m_CaptureBuffer,
                    kRingPeriods * kEnvy24CaptureFrameBytes * p, kEnvy24CaptureFrameBytes * p);
        WriteRegister(kRegisterMt, kMtInterruptControl, kEnvy24PlaybackInterruptOnly, 1);
        control = kEnvy24StartEngines;
    } else {
        ZeroRing(m_PlaybackBuffer, kEnvy24HtPlaybackClearBytes);
        ZeroRing(m_CaptureBuffer, kDigitalBufferBytes);
        ZeroRing(m_DigitalPlaybackBuffer, kDigitalBufferBytes);
        ZeroRing(m_DigitalCaptureBuffer, kDigitalBufferBytes);
        WriteRegister(kRegisterMt, kMtInterruptControl, kEnvy24HtAcknowledgeAll, 1);
        ProgramRing(kMtPlaybackAddress, kMtPlaybackSize, kHtMtPlaybackCount, 4, m_PlaybackBuffer,
                    kRingPeriods * kEnvy24HtPlaybackFrameBytes * p, kEnvy24HtPlaybackFrameBytes * p);
        ProgramRing(kMtCaptureAddress, kMtCaptureSize, kMtCaptureCount, 2, m_CaptureBuffer,
                    kRingPeriods * kEnvy24HtPairFrameBytes * p, kEnvy24HtPairFrameBytes * p);
        ProgramRing(kHtMtDigitalCaptureAddress, kHtMtDigitalCaptureSize, kHtMtDigitalCaptureCount, 2,
                    m_DigitalCaptureBuffer, kRingPeriods * kEnvy24HtPairFrameBytes * p, kEnvy24HtPairFrameBytes * p);
        ProgramRing(kHtMtDigitalPlaybackAddress, kHtMtDigitalPlaybackSize, kHtMtDigitalPlaybackCount, 2,
                    m_DigitalPlaybackBuffer, kRingPeriods * kEnvy24HtPairFrameBytes * p, kEnvy24HtPairFrameBytes * p);
        WriteRegister(kRegisterMt, kHtMtInterruptMask, kEnvy24HtPlaybackInterruptOnly, 1);
        WriteRegister(kRegisterMt, kMtInterruptControl, kEnvy24HtAcknowledgeAll, 1);
        WriteRegister(kRegisterMt, kHtMtDmaPause, 0, 1);
        control = kEnvy24HtStartEngines;
    }
    WriteRegister(kRegisterMt, kMtDmaControl, control, 1);
    SetInterruptMask(kInterruptMultiTrack, FALSE);
    return STATUS_SUCCESS;
}

void CEnvy24Hardware::StopDma()
{
    m_DmaRunning = FALSE;
    SetInterruptMask(kInterruptMultiTrack, TRUE);
    // Silence first: whatever the engine still fetches before it stops plays as zeros.
    if (m_IsEnvy24HT) {
        ZeroRing(m_PlaybackBuffer, kEnvy24HtPlaybackClearBytes);
        ZeroRing(m_DigitalPlaybackBuffer, kDigitalBufferBytes);
    } else {
        ZeroRing(m_PlaybackBuffer, kEnvy24PlaybackClearBytes);
    }
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        Sleep100ns(kStopDrain100ns);
    WriteRegister(kRegisterMt, kMtDmaControl, kStopEngines, 1);
    WriteRegister(kRegisterMt, kMtInterruptControl, m_IsEnvy24HT ? kEnvy24HtAcknowledgeAll : kEnvy24AcknowledgeBothMasked, 1);
}

ULONG CEnvy24Hardware::GetPlaybackPosition(ULONG periodFrames)
{
    const LONG p = static_cast<LONG>(periodFrames);
    if (m_IsEnvy24HT) {
        const ULONG count = ReadRegister(kRegisterMt, kMtPlaybackSize, 4) & kEnvy24HtCountMask;
        if (count == kEnvy24HtIdleCount)
            return 0;
        const LONG position = (4 * p - static_cast<LONG>((count >> 3) & 0x1FFFFF) - 1) & 0x7FFFFFF;
        return ValidPosition(position, periodFrames);
    }
    const ULONG count = ReadRegister(kRegisterMt, kMtPlaybackSize, 2);
    if (count == kEnvy24IdleCount)
        return 0;
    return ValidPosition((160 * p - 4 * static_cast<LONG>(count) - 4) / 40, periodFrames);
}

ULONG CEnvy24Hardware::GetCapturePosition(ULONG periodFrames)
{
    const LONG p = static_cast<LONG>(periodFrames);
    const ULONG count = ReadRegister(kRegisterMt, kMtCaptureSize, 2);
    if (count == kEnvy24IdleCount)
        return 0;
    const LONG c = static_cast<LONG>(count);
    if (m_IsEnvy24HT)
        return ValidPosition((4 * (8 * p - c) - 4) / 8, periodFrames);
    return ValidPosition((4 * (48 * p - c) - 4) / 48, periodFrames);
}

ULONG CEnvy24Hardware::GetPlayback2Position(ULONG periodFrames)
{
    if (!m_IsEnvy24HT)
        return 0;
    const ULONG count = ReadRegister(kRegisterMt, kHtMtDigitalPlaybackSize, 2);
    if (count == kEnvy24IdleCount)
        return 0;
    return ValidPosition((32 * static_cast<LONG>(periodFrames) - 4 * static_cast<LONG>(count) - 4) / 8, periodFrames);
}

ULONG CEnvy24Hardware::GetCapture2Position(ULONG periodFrames)
{
    if (!m_IsEnvy24HT)
        return 0;
    const ULONG count = ReadRegister(kRegisterMt, kHtMtDigitalCaptureSize, 2);
    if (count == kEnvy24IdleCount)
        return 0;
    return ValidPosition((32 * static_cast<LONG>(periodFrames) - 4 * static_cast<LONG>(count) - 4) / 8, periodFrames);
}

// The ASIO sample position adds the frame the playback engine is on.
ULONG CEnvy24Hardware::GetSamplePosition()
{
    return GetPlaybackPosition(m_PeriodFrames);
}

LONG CEnvy24Hardware::Cursor(ULONG set, ULONG index) const
{
    if (set > kStreamCursors || index > kCursorDigitalCaptureRead)
        return 0;
    // An interlocked read: the deferred procedure may move the cursor on another processor.
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_Cursors[set][index]), 0, 0);
}

void CEnvy24Hardware::SetCursor(ULONG set, ULONG index, LONG frame)
{
    if (set > kStreamCursors || index > kCursorDigitalCaptureRead)
        return;
    InterlockedExchange(&m_Cursors[set][index], frame);
}
