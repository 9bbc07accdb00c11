// The period interrupt and its deferred procedure. The interrupt routine runs once per playback
// period at device IRQL: it acknowledges the controller, writes one period record (positions and
// the time since the previous period) and queues the deferred procedure. The deferred procedure
// (DISPATCH_LEVEL, any processor) is the only reader of the records: it moves the transfer
// cursors of every client, clears the period just played and lets the adapter's clients run.
//
// The record ring holds 64 entries, so a record stays intact through 63 further interrupts while
// its deferred procedure waits. A deferred procedure that is still queued when the next interrupt
// comes is not queued twice; that record is skipped and the next carries the positions on.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"
#include "core/adapter.h"
#include "core/adapter_group.h"

using namespace kestrel;
using namespace kestrel::envy24;

namespace {

constexpr UCHAR kStatusNone = 0x00;
constexpr UCHAR kStatusAbsent = 0xFF;       // what a removed card reads
constexpr UCHAR kHtStatusMidiOnly = 0x20;   // the Envy24HT's MIDI source: not ours to claim here
constexpr UCHAR kDmaStatusBits = 0x03;
constexpr UCHAR kHtAcknowledgeAll = 0xFF;
constexpr UCHAR kPlaybackPeriodStatus = 0x01;

constexpr ULONG kEnvy24PlaybackFrameBytes = 40;
constexpr ULONG kEnvy24HtPlaybackFrameBytes = 32;
constexpr ULONG kEnvy24HtPairFrameBytes = 8;
constexpr LONG kReadCursorLag = 6;
constexpr LONG kDriftMargin = 4;

constexpr LONGLONG kUnitsPer100ns = 10000000;
constexpr LONGLONG kUnitsPerNanosecond = 1000000000;
constexpr ULONG kLowestMeasuredRate = 8000;
constexpr ULONG kHighestMeasuredRate = 192000;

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

LONGLONG CounterToUnits(LONGLONG count, LONGLONG frequency, LONGLONG unitsPerSecond)
{
    // Split into whole seconds and the remainder so the product never overflows 64 bits.
    return (count / frequency) * unitsPerSecond + ((count % frequency) * unitsPerSecond) / frequency;
}

}  // namespace

LONGLONG CEnvy24Hardware::Now100ns()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER count = KeQueryPerformanceCounter(&frequency);
    return frequency.QuadPart > 0 ? CounterToUnits(count.QuadPart, frequency.QuadPart, kUnitsPer100ns) : 0;
}

LONGLONG CEnvy24Hardware::NowNanoseconds()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER count = KeQueryPerformanceCounter(&frequency);
    return frequency.QuadPart > 0 ? CounterToUnits(count.QuadPart, frequency.QuadPart, kUnitsPerNanosecond) : 0;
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
    if (status == kStatusNone || status == kStatusAbsent)
        return FALSE;  // a shared line: another device's interrupt

    const UCHAR dma = static_cast<UCHAR>(ReadRegister(kRegisterMt, kMtInterruptControl, 1));
    // Writing the status bits back acknowledges them; the Envy24's mask bits are kept.
    WriteRegister(kRegisterMt, kMtInterruptControl, envy24ht ? kHtAcknowledgeAll : (dma | kDmaStatusBits), 1);
    WriteRegister(kRegisterCcs, kCcsInterruptStatus, status, 1);
    if (envy24ht && status == kHtStatusMidiOnly)
        return FALSE;
    if (!(dma & kPlaybackPeriodStatus))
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
    const ULONG frameBytes = m_IsEnvy24HT ? kEnvy24HtPlaybackFrameBytes : kEnvy24PlaybackFrameBytes;
    if (m_PlaybackBuffer.Virtual != nullptr)
        RtlZeroMemory(static_cast<PUCHAR>(m_PlaybackBuffer.Virtual) + previous * frameBytes * p, frameBytes * p);
    if (m_IsEnvy24HT && m_DigitalPlaybackBuffer.Virtual != nullptr) {
        const ULONG digitalPeriod = PeriodOf(m_Records[recordIndex].DigitalPlaybackPosition, p);
        const ULONG digitalPrevious = (digitalPeriod + kRingPeriods - 1) % kRingPeriods;
        RtlZeroMemory(static_cast<PUCHAR>(m_DigitalPlaybackBuffer.Virtual) + digitalPrevious * kEnvy24HtPairFrameBytes * p,
                      kEnvy24HtPairFrameBytes * p);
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
        const LONGLONG rate = static_cast<LONGLONG>(m_PeriodFrames) * kUnitsPer100ns / interval;
        if (rate >= kLowestMeasuredRate && rate <= kHighestMeasuredRate)
            m_MeasuredRate = static_cast<ULONG>(rate);
    }
    AdvanceCursors(kStreamCursors, offset, recordIndex);
}
