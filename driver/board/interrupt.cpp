// The period interrupt and its deferred procedure. The interrupt routine runs once per playback
// period at device IRQL: it acknowledges the controller, writes one period record (positions and
// the time since the previous period) and queues the deferred procedure. The deferred procedure
// (DISPATCH_LEVEL, any processor) is the only reader of the records: it moves the transfer
// cursors of every client, clears the period just played and lets the adapter's clients run.
//
// The record ring holds 64 entries, so a record stays intact through 63 further interrupts while
// its deferred procedure waits. A deferred procedure that is still queued when the next interrupt
// comes is not queued twice; that record is skipped and the next carries the positions on.

#include "board/dma_layout.h"
#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "board/sample_rate_plan.h"
#include "core/adapter.h"
#include "core/adapter_group.h"

using namespace kestrel;
using namespace kestrel::dma;
using namespace kestrel::envy24;

namespace {

// A read cursor that came within this many frames of the capture point (or passed it) is pulled
// back to the start lag.
constexpr LONG kDriftMargin = 4;

// Brings a frame index into 0 .. ringFrames - 1 (inputs lie within one ring length of it).
LONG WrapFrame(LONG frame, LONG ringFrames)
{
    if (frame < 0)
        return frame + ringFrames;
    if (frame >= ringFrames)
        return frame - ringFrames;
    return frame;
}

// The playing period from a playback position; a position outside the ring counts as period 0.
ULONG PeriodOf(ULONG position, ULONG periodFrames)
{
    const ULONG period = position / periodFrames;
    return period < kRingPeriods ? period : 0;
}

// The performance counter in the given units; the split into whole seconds and the remainder
// keeps the product from overflowing 64 bits.
LONGLONG PerformanceCounterIn(LONGLONG unitsPerSecond)
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER count = KeQueryPerformanceCounter(&frequency);
    if (frequency.QuadPart <= 0)
        return 0;
    return (count.QuadPart / frequency.QuadPart) * unitsPerSecond +
           ((count.QuadPart % frequency.QuadPart) * unitsPerSecond) / frequency.QuadPart;
}

}  // namespace

LONGLONG CEnvy24Hardware::Now100ns()
{
    return PerformanceCounterIn(kUnitsPerSecond100ns);
}

LONGLONG CEnvy24Hardware::NowNanoseconds()
{
    return PerformanceCounterIn(kNanosecondsPerSecond);
}

NTSTATUS CEnvy24Hardware::ConnectInterrupt()
{
    KeInitializeDpc(&m_Dpc, PeriodDpc, this);
    m_DpcInitialized = TRUE;
    const KIRQL irql = static_cast<KIRQL>(m_InterruptLevel);
    const KINTERRUPT_MODE mode =
        (m_InterruptFlags & CM_RESOURCE_INTERRUPT_LATCHED) ? Latched : LevelSensitive;
    return IoConnectInterrupt(&m_Interrupt, m_IsEnvy24HT ? Envy24HtIsr : Envy24Isr, this, nullptr,
                              m_InterruptVector, irql, irql, mode, TRUE, m_InterruptAffinity, FALSE);
}

void CEnvy24Hardware::DisconnectInterrupt()
{
    if (m_Interrupt != nullptr) {
        IoDisconnectInterrupt(m_Interrupt);
        m_Interrupt = nullptr;
    }
    if (m_DpcInitialized) {
        KeRemoveQueueDpc(&m_Dpc);
        // A deferred procedure already running on another processor still touches the rings;
        // the buffers are freed right after this returns.
        if (KeGetCurrentIrql() == PASSIVE_LEVEL)
            KeFlushQueuedDpcs();
    }
}

BOOLEAN CEnvy24Hardware::Envy24Isr(PKINTERRUPT, PVOID context)
{
    return static_cast<CEnvy24Hardware*>(context)->ServiceInterrupt(FALSE);
}

BOOLEAN CEnvy24Hardware::Envy24HtIsr(PKINTERRUPT, PVOID context)
{
    return static_cast<CEnvy24Hardware*>(context)->ServiceInterrupt(TRUE);
}

// Device IRQL. Touches only the status registers, the record ring, its index and the last
// interrupt time.
BOOLEAN CEnvy24Hardware::ServiceInterrupt(BOOLEAN envy24ht)
{
    const UCHAR status = static_cast<UCHAR>(ReadRegister(kRegisterCcs, kCcsInterruptStatus, 1));
    if (status == kInterruptStatusNone || status == kInterruptStatusAbsent)
        return FALSE;  // a shared line: another device's interrupt

    const UCHAR dma = static_cast<UCHAR>(ReadRegister(kRegisterMt, kMtInterruptControl, 1));
    // Writing the status bits back acknowledges them; the Envy24's mask bits are kept.
    WriteRegister(kRegisterMt, kMtInterruptControl, envy24ht ? kHtMtAcknowledgeAll : (dma | kMtStatusBits), 1);
    WriteRegister(kRegisterCcs, kCcsInterruptStatus, status, 1);
    // The Envy24HT's MIDI source alone is not ours to claim here.
    if (envy24ht && status == kHtInterruptMidiOnly)
        return FALSE;
    if (!(dma & kMtStatusPlayback))
        return TRUE;

    ++m_InterruptCount;
    const ULONG index = m_RecordWriteIndex;
    PERIOD_RECORD& record = m_Records[index];
    const ULONG p = m_PeriodFrames;
    record.CapturePosition = GetCapturePosition(p);
    record.PlaybackPosition = GetPlaybackPosition(p);
    record.DigitalCapturePosition = envy24ht ? GetCapture2Position(p) : 0;
    record.DigitalPlaybackPosition = envy24ht ? GetPlayback2Position(p) : 0;
    const LONGLONG now = Now100ns();
    record.Interval = now - m_LastInterruptTime;
    m_LastInterruptTime = now;

    KeInsertQueueDpc(&m_Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(index)), nullptr);
    m_RecordWriteIndex = (index + 1) & (kPeriodRecordCount - 1);
    return TRUE;
}

void CEnvy24Hardware::PeriodDpc(PKDPC, PVOID context, PVOID recordIndex, PVOID)
{
    static_cast<CEnvy24Hardware*>(context)->RunPeriod(
        static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(recordIndex)) & (kPeriodRecordCount - 1));
}

void CEnvy24Hardware::RunPeriod(ULONG recordIndex)
{
    ++m_DeferredCount;
    const ULONG p = m_PeriodFrames;
    const ULONG position = m_Records[recordIndex].PlaybackPosition;
    m_PlayingPeriod = PeriodOf(position, p);
    NotifyPeriodClients(position % p, recordIndex);
    ZeroPlayedPeriod(recordIndex);
    m_Adapter->OnPeriodElapsed(p);
}

// The cursors of every client kind move here, before any client copies. An ASIO client drives
// the channel sets of the whole adapter group from this board's interrupt.
void CEnvy24Hardware::NotifyPeriodClients(ULONG offset, ULONG recordIndex)
{
    if (m_Adapter->NotifyAttached()) {
        AdapterGroupLock group;
        for (ULONG i = 0; i < kAdapterGroupSize; ++i) {
            CAdapter* other = group.Entry(i);
            if (other == nullptr || other == m_Adapter)
                continue;
            // Only cursors and records are touched, so a board that is stopping is safe to call.
            CEnvy24Hardware* hardware = other->Hardware();
            if (hardware != nullptr)
                hardware->OnChannelPeriod(FALSE, offset, recordIndex);
        }
        OnChannelPeriod(TRUE, offset, recordIndex);
    } else if (m_Adapter->GsifRunning() && !m_Adapter->AsioRunning()) {
        OnChannelPeriod(TRUE, offset, recordIndex);
    }
    OnStreamPeriod(offset, recordIndex);
}

// The period before the playing one has just been played: clear it so a client that misses the
// next round leaves silence, not the old audio, in the ring.
void CEnvy24Hardware::ZeroPlayedPeriod(ULONG recordIndex)
{
    const ULONG p = m_PeriodFrames;
    const ULONG previous = (m_PlayingPeriod + kRingPeriods - 1) % kRingPeriods;
    const ULONG periodBytes = PeriodBytes(m_IsEnvy24HT ? kEnvy24HtPlayback.FrameBytes : kEnvy24Playback.FrameBytes, p);
    if (m_PlaybackBuffer.Virtual != nullptr)
        RtlZeroMemory(static_cast<PUCHAR>(m_PlaybackBuffer.Virtual) + previous * periodBytes, periodBytes);
    if (m_IsEnvy24HT && m_DigitalPlaybackBuffer.Virtual != nullptr) {
        const ULONG digitalPeriod = PeriodOf(m_Records[recordIndex].DigitalPlaybackPosition, p);
        const ULONG digitalPrevious = (digitalPeriod + kRingPeriods - 1) % kRingPeriods;
        const ULONG digitalPeriodBytes = PeriodBytes(kEnvy24HtDigitalPlayback.FrameBytes, p);
        RtlZeroMemory(static_cast<PUCHAR>(m_DigitalPlaybackBuffer.Virtual) + digitalPrevious * digitalPeriodBytes,
                      digitalPeriodBytes);
    }
}

// Moves one cursor set by a period: the write cursor to the period after the playing one, the
// read cursor on by P, pulled back to six frames behind the capture point when it came within
// four frames of it (or passed it).
void CEnvy24Hardware::AdvanceCursors(ULONG set, ULONG offset, ULONG recordIndex)
{
    const LONG p = static_cast<LONG>(m_PeriodFrames);
    const LONG ring = static_cast<LONG>(kRingPeriods) * p;
    const LONG positionOffset = static_cast<LONG>(m_PositionOffset);
    const PERIOD_RECORD& record = m_Records[recordIndex];

    const LONG write = WrapFrame((static_cast<LONG>(m_PlayingPeriod) + 1) * p + positionOffset, ring);
    InterlockedExchange(&m_Cursors[set][kCursorPlaybackWrite], write);

    auto advanceRead = [&](ULONG cursor, ULONG capturePosition) {
        LONG read = Cursor(set, cursor) + p;
        if (read >= ring)
            read -= ring;
        LONG target = WrapFrame(static_cast<LONG>(capturePosition) - static_cast<LONG>(offset), ring);
        target = WrapFrame(target - (p + positionOffset), ring);
        LONG drift = target - read;
        if (drift < -2 * p)
            drift += ring;
        else if (drift >= 2 * p)
            drift -= ring;
        if (drift <= kDriftMargin)
            read = WrapFrame(target - kReadCursorLag, ring);
        InterlockedExchange(&m_Cursors[set][cursor], read);
    };
    advanceRead(kCursorCaptureRead, record.CapturePosition);

    if (m_IsEnvy24HT) {
        InterlockedExchange(&m_Cursors[set][kCursorDigitalPlaybackWrite], write);
        advanceRead(kCursorDigitalCaptureRead, record.DigitalCapturePosition);
    }
}

// The own flag tells the adapter's board from the others of the group; the cursors move the same.
void CEnvy24Hardware::OnChannelPeriod(BOOLEAN, ULONG offset, ULONG recordIndex)
{
    AdvanceCursors(kChannelCursors, offset, recordIndex & (kPeriodRecordCount - 1));
}

void CEnvy24Hardware::OnStreamPeriod(ULONG offset, ULONG recordIndex)
{
    recordIndex &= kPeriodRecordCount - 1;
    // While streaming, the period interval measures the clock (the monitor tick reads it).
    const LONGLONG interval = m_Records[recordIndex].Interval;
    if (interval > 0) {
        const LONGLONG rate = static_cast<LONGLONG>(m_PeriodFrames) * kUnitsPerSecond100ns / interval;
        if (rate >= rate::kLowestRate && rate <= rate::kHighestRate)
            m_MeasuredRate = static_cast<ULONG>(rate);
    }
    AdvanceCursors(kStreamCursors, offset, recordIndex);
}
