// CAdapter: ASIO streaming. Start and stop (passed on to the whole adapter group by the board
// that has notification attached), the client's buffer-ready marks, the per-period cycle run by
// the master board's deferred procedure, the sample position, and the owner's teardown.
//
// One ASIO buffer half may span several DMA periods (the period split): the cycle then copies
// one period ahead of the hardware, and the client's switch comes after the half's last period.
#include "core/adapter.h"

#include "streaming/asio_group.h"

namespace kestrel {
namespace {

// Positions the client reads are the start of the current 2048-frame block plus the hardware's
// frame index.
constexpr LONGLONG kPositionBlockFrames = 2048;

// Every ASIO start is a new client session for the DMA engine (the rate is programmed again).
volatile LONG g_AsioStartTag = 0;

}  // namespace
}  // namespace kestrel

NTSTATUS CAdapter::AsioStartOne()
{
    (void)TakeStatusFlags();
    m_AsioSamplePosition = 0;
    m_AsioHalf = 0;
    InterlockedExchange(&m_AsioReady[0], 0);
    InterlockedExchange(&m_AsioReady[1], 0);
    NTSTATUS status = STATUS_SUCCESS;
    if (!IsBusy() && m_SampleRate != 0 && m_Hardware != nullptr) {
        RecomputePeriodSplit();
        status = m_Hardware->StartDma(m_SampleRate, m_PeriodFrames,
                                      static_cast<ULONG>(InterlockedIncrement(&kestrel::g_AsioStartTag)));
    } else {
        m_PeriodSubIndex = 0;
        m_PeriodLate = 0;
    }
    SetClientRunning(kestrel::kStageAsio, TRUE);
    return status;
}

NTSTATUS CAdapter::AsioStart()
{
    if (!IsStarted() || !m_HardwareReady)
        return STATUS_UNSUCCESSFUL;
    if (m_NotifyAttached) {
        kestrel::AsioGroupPeers peers(this);
        for (ULONG i = 0; i < peers.Count(); ++i) {
            CAdapter* peer = peers.Peer(i);
            if (peer->IsStarted() && peer->IsHardwareReady())
                (void)peer->AsioStartOne();
        }
    }
    return AsioStartOne();
}

void CAdapter::AsioStopOne()
{
    const BOOLEAN wasBusy = IsBusy();
    SetClientRunning(kestrel::kStageAsio, FALSE);
    if (wasBusy && !IsBusy() && m_Hardware != nullptr)
        m_Hardware->StopDma();
}

NTSTATUS CAdapter::AsioStop()
{
    if (!IsStarted() || !m_HardwareReady)
        return STATUS_UNSUCCESSFUL;
    AsioStopOne();
    if (m_NotifyAttached) {
        kestrel::AsioGroupPeers peers(this);
        for (ULONG i = 0; i < peers.Count(); ++i)
            peers.Peer(i)->AsioStopOne();
    }
    return STATUS_SUCCESS;
}

NTSTATUS CAdapter::AsioBufferReady(ULONG half)
{
    if (!IsStarted() || half > 1)
        return STATUS_UNSUCCESSFUL;
    InterlockedExchange(&m_AsioReady[half], 1);
    if (!m_PeriodSplitMode || m_PeriodLate) {
        kestrel::ForEachGroupAdapter(this, [half](CAdapter* adapter) { adapter->AsioCopyOutput(half, 0); });
        m_PeriodLate = 0;
    }
    return m_StatusFlags != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

void CAdapter::AsioCopyOutput(ULONG half, ULONG period)
{
    if (!IsStarted() || !m_AsioRunning || m_Hardware == nullptr)
        return;
    LONG* pointers[kAsioChannelCount];
    AsioPeriodPointers(kAsioOutput, half, period, pointers);
    (void)PlaybackChannels(pointers, FALSE);
}

void CAdapter::AsioCopyInput(ULONG half, ULONG period)
{
    if (!IsStarted() || m_Hardware == nullptr)
        return;
    LONG* pointers[kAsioChannelCount];
    AsioPeriodPointers(kAsioInput, half, period, pointers);
    m_Hardware->ReadCaptureChannels(pointers);
}

void CAdapter::OnAsioPeriod()
{
    if (!m_AsioRunning || !m_NotifyAttached)
        return;
    if (m_AsioEventsHeld || AsioWaitQueued())
        m_AsioSamplePosition += m_PeriodFrames;

    if (m_PeriodSplitMode) {
        const ULONG half = m_AsioHalf;
        const ULONG period = m_PeriodSubIndex;
        kestrel::ForEachGroupAdapter(this, [half, period](CAdapter* adapter) { adapter->AsioCopyInput(half, period); });
        ++m_PeriodSubIndex;
        if (m_PeriodSubIndex == m_PeriodSubBlocks) {
            AsioNotify(m_AsioHalf);
            InterlockedExchange(&m_AsioReady[m_AsioHalf], 0);
            m_PeriodSubIndex = 0;
            m_AsioHalf = 1 - m_AsioHalf;
        }
        const ULONG current = m_AsioHalf;
        if (m_PeriodSubIndex + 1 < m_PeriodSubBlocks) {
            const ULONG next = m_PeriodSubIndex + 1;
            kestrel::ForEachGroupAdapter(this,
                                         [current, next](CAdapter* adapter) { adapter->AsioCopyOutput(current, next); });
        } else if (m_AsioReady[1 - current]) {
            kestrel::ForEachGroupAdapter(this, [current](CAdapter* adapter) { adapter->AsioCopyOutput(1 - current, 0); });
        } else {
            m_PeriodLate = 1;
        }
        return;
    }

    const ULONG completed = m_AsioHalf == 1 ? 0 : 1;
    kestrel::ForEachGroupAdapter(this, [completed](CAdapter* adapter) { adapter->AsioCopyInput(completed, 0); });
    m_AsioHalf = completed;
    AsioNotify(completed);
    m_PeriodSubIndex = 0;
}

void CAdapter::AsioSamplePosition(LONGLONG* position, LONGLONG* counter)
{
    *position = 0;
    *counter = 0;
    if (!m_AsioRunning || m_Hardware == nullptr)
        return;
    const LONGLONG base = m_AsioSamplePosition;
    *position = base - base % kestrel::kPositionBlockFrames + m_Hardware->GetSamplePosition();
    *counter = KeQueryPerformanceCounter(nullptr).QuadPart;
}

void CAdapter::AsioReleaseOwner()
{
    while (AsioCompleteOldestWait(FALSE, 0)) {
    }
    if (m_AsioRunning) {
        if (!NT_SUCCESS(AsioStop()))
            AsioStopOne();
    }
    AsioUnmapBuffers(kAsioInput);
    AsioUnmapBuffers(kAsioOutput);
    AsioReleaseEvents();
    m_AsioOwner = nullptr;
}
