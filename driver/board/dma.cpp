// DMA rings: the contiguous buffers, programming and starting the engines, and the hardware
// position readers. Every ring holds four periods of P frames; a frame is one 32-bit slot per
// channel of the ring.
//
// AllocateDmaBuffers, FreeDmaBuffers, StartDma and StopDma run at PASSIVE_LEVEL (start, stop and
// stream registration under the adapter's mutex). StartDma and StopDma also hold the board's
// engine lock, which the rate measurement takes (engine_guard.h). The position readers run at any
// IRQL up to the device's: the interrupt routine calls them.

#include "board/dma_layout.h"
#include "board/envy24_hardware.h"
#include "board/engine_guard.h"
#include "board/envy24_registers.h"
#include "board/waits.h"
#include "core/adapter.h"

using namespace kestrel;
using namespace kestrel::dma;
using namespace kestrel::envy24;

namespace {

constexpr LONGLONG kExternalClockSettle100ns = 100000;  // 10 ms
constexpr LONGLONG kStopDrain100ns = 20000;             // 2 ms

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

// The frame the engine of a ring with a 16-bit size register is on: the ring's bytes less the
// bytes still to transfer (the reading counts words, minus 1), in frames.
ULONG PositionFromCount(const RING_LAYOUT& ring, ULONG count, ULONG periodFrames)
{
    if (count == kIdleCount)
        return 0;
    const LONG ringBytes = static_cast<LONG>(kRingPeriods * ring.FrameBytes) * static_cast<LONG>(periodFrames);
    const LONG remainingBytes = static_cast<LONG>(kSlotBytes) * (static_cast<LONG>(count) + 1);
    return ValidPosition((ringBytes - remainingBytes) / static_cast<LONG>(ring.FrameBytes), periodFrames);
}

ULONG ReadRingPosition(CEnvy24Hardware& hardware, const RING_LAYOUT& ring, ULONG periodFrames)
{
    return PositionFromCount(ring, hardware.ReadRegister(kRegisterMt, ring.SizeRegister, ring.CountBytes),
                             periodFrames);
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
    WriteRegister(kRegisterMt, sizeRegister, ringBytes / kSlotBytes - 1, registerBytes);
    WriteRegister(kRegisterMt, countRegister, periodBytes / kSlotBytes - 1, registerBytes);
}

NTSTATUS CEnvy24Hardware::StartDma(ULONG rate, ULONG periodFrames, ULONG startTag)
{
    // A rate measurement in progress ends first: it stops every engine when it is done.
    EngineGuard engineGuard(m_EngineLock);
    m_PlayingPeriod = 0;
    m_DmaRunning = TRUE;
    // Clients write ahead of the engine and read behind it.
    const LONG write = static_cast<LONG>(kWriteLeadPeriods * periodFrames);
    for (ULONG set = kChannelCursors; set <= kStreamCursors; ++set) {
        InterlockedExchange(&m_Cursors[set][kCursorPlaybackWrite], write);
        InterlockedExchange(&m_Cursors[set][kCursorDigitalPlaybackWrite], write);
        InterlockedExchange(&m_Cursors[set][kCursorCaptureRead], write - kReadCursorLag);
        InterlockedExchange(&m_Cursors[set][kCursorDigitalCaptureRead], write - kReadCursorLag);
    }
    // An external clock needs a moment to settle after the receiver was (re)started.
    if (m_ExternalClock)
        SleepFor100ns(kExternalClockSettle100ns);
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

    auto program = [this, periodFrames](const RING_LAYOUT& ring, const DMA_BUFFER& buffer) {
        ProgramRing(ring.AddressRegister, ring.SizeRegister, ring.CountRegister, ring.CountBytes, buffer,
                    RingBytes(ring.FrameBytes, periodFrames), PeriodBytes(ring.FrameBytes, periodFrames));
    };
    UCHAR control;
    if (!m_IsEnvy24HT) {
        ZeroRing(m_PlaybackBuffer, FullRingBytes(kEnvy24Playback.FrameBytes));
        ZeroRing(m_CaptureBuffer, FullRingBytes(kEnvy24Capture.FrameBytes));
        (void)ReadRegister(kRegisterMt, kMtInterruptControl, 1);
        WriteRegister(kRegisterMt, kMtInterruptControl, kMtAcknowledgeBothMasked, 1);
        program(kEnvy24Playback, m_PlaybackBuffer);
        program(kEnvy24Capture, m_CaptureBuffer);
        WriteRegister(kRegisterMt, kMtInterruptControl, kMtPlaybackInterruptOnly, 1);
        control = kDmaRunAll;
    } else {
        ZeroRing(m_PlaybackBuffer, FullRingBytes(kEnvy24HtPlayback.FrameBytes));
        ZeroRing(m_CaptureBuffer, FullRingBytes(kEnvy24HtCapture.FrameBytes));
        ZeroRing(m_DigitalPlaybackBuffer, FullRingBytes(kEnvy24HtDigitalPlayback.FrameBytes));
        ZeroRing(m_DigitalCaptureBuffer, FullRingBytes(kEnvy24HtDigitalCapture.FrameBytes));
        WriteRegister(kRegisterMt, kMtInterruptControl, kHtMtAcknowledgeAll, 1);
        program(kEnvy24HtPlayback, m_PlaybackBuffer);
        program(kEnvy24HtCapture, m_CaptureBuffer);
        program(kEnvy24HtDigitalCapture, m_DigitalCaptureBuffer);
        program(kEnvy24HtDigitalPlayback, m_DigitalPlaybackBuffer);
        WriteRegister(kRegisterMt, kHtMtInterruptMask, kHtMtPlaybackInterruptOnly, 1);
        WriteRegister(kRegisterMt, kMtInterruptControl, kHtMtAcknowledgeAll, 1);
        WriteRegister(kRegisterMt, kHtMtDmaPause, 0, 1);
        control = kHtDmaRunAll;
    }
    WriteRegister(kRegisterMt, kMtDmaControl, control, 1);
    SetInterruptMask(kInterruptMultiTrack, FALSE);
    return STATUS_SUCCESS;
}

void CEnvy24Hardware::StopDma()
{
    EngineGuard engineGuard(m_EngineLock);
    m_DmaRunning = FALSE;
    SetInterruptMask(kInterruptMultiTrack, TRUE);
    // Silence first: whatever the engine still fetches before it stops plays as zeros.
    if (m_IsEnvy24HT) {
        ZeroRing(m_PlaybackBuffer, FullRingBytes(kEnvy24HtPlayback.FrameBytes));
        ZeroRing(m_DigitalPlaybackBuffer, FullRingBytes(kEnvy24HtDigitalPlayback.FrameBytes));
    } else {
        ZeroRing(m_PlaybackBuffer, FullRingBytes(kEnvy24Playback.FrameBytes));
    }
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        SleepFor100ns(kStopDrain100ns);
    WriteRegister(kRegisterMt, kMtDmaControl, kDmaStopAll, 1);
    WriteRegister(kRegisterMt, kMtInterruptControl, m_IsEnvy24HT ? kHtMtAcknowledgeAll : kMtAcknowledgeBothMasked, 1);
}

ULONG CEnvy24Hardware::GetPlaybackPosition(ULONG periodFrames)
{
    if (!m_IsEnvy24HT)
        return ReadRingPosition(*this, kEnvy24Playback, periodFrames);
    // The Envy24HT's 32-bit playback size register counts differently from the 16-bit ones.
    const ULONG count = ReadRegister(kRegisterMt, kEnvy24HtPlayback.SizeRegister, kEnvy24HtPlayback.CountBytes) &
                        kHtPlaybackCountMask;
    if (count == kHtPlaybackIdleCount)
        return 0;
    const LONG frames = static_cast<LONG>((count >> kHtPlaybackWordsPerFrameShift) & kHtPlaybackFrameCountMask);
    const LONG position = (static_cast<LONG>(kRingPeriods * periodFrames) - frames - 1) & kHtPlaybackPositionMask;
    return ValidPosition(position, periodFrames);
}

ULONG CEnvy24Hardware::GetCapturePosition(ULONG periodFrames)
{
    return ReadRingPosition(*this, m_IsEnvy24HT ? kEnvy24HtCapture : kEnvy24Capture, periodFrames);
}

ULONG CEnvy24Hardware::GetPlayback2Position(ULONG periodFrames)
{
    return m_IsEnvy24HT ? ReadRingPosition(*this, kEnvy24HtDigitalPlayback, periodFrames) : 0;
}

ULONG CEnvy24Hardware::GetCapture2Position(ULONG periodFrames)
{
    return m_IsEnvy24HT ? ReadRingPosition(*this, kEnvy24HtDigitalCapture, periodFrames) : 0;
}

// The ASIO sample position adds the frame the playback engine is on.
ULONG CEnvy24Hardware::GetSamplePosition()
{
    return GetPlaybackPosition(m_PeriodFrames);
}

void CEnvy24Hardware::SetCursor(ULONG set, ULONG index, LONG frame)
{
    if (set > kStreamCursors || index > kCursorDigitalCaptureRead)
        return;
    InterlockedExchange(&m_Cursors[set][index], frame);
}
