// CAdapter: the per-period work. The board's deferred procedure calls OnPeriodElapsed once per
// DMA period at DISPATCH_LEVEL, after the cursors moved; every registered period client then
// moves its period of audio, in stage order (ASIO, wave pins, GSIF), under the client-list lock;
// the ASIO shared-buffer cycle runs first, outside it. The whole period's work runs in one
// vector region, so the transfers that use the AVX registers save them once per period between
// them (board/vector_region.h).
#include "board/vector_region.h"
#include "core/adapter.h"

namespace {

// Entries of the period list are the links of CPeriodClient objects.
kestrel::CPeriodClient* ClientOf(PLIST_ENTRY link)
{
    return reinterpret_cast<kestrel::CPeriodClient::PERIOD_LINK*>(link)->Owner;
}

}  // namespace

NTSTATUS CAdapter::RegisterPeriodClient(kestrel::CPeriodClient* client)
{
    if (client == nullptr)
        return STATUS_INVALID_PARAMETER;

    KIRQL oldIrql;
    KeAcquireSpinLock(&m_ClientListLock, &oldIrql);
    if (client->m_Registered) {
        KeReleaseSpinLock(&m_ClientListLock, oldIrql);
        return STATUS_INVALID_PARAMETER;
    }
    if (m_PeriodClients.Flink == nullptr)
        InitializeListHead(&m_PeriodClients);
    // In front of the first client of a later stage, so each stage keeps its arrival order.
    PLIST_ENTRY before = m_PeriodClients.Flink;
    while (before != &m_PeriodClients && ClientOf(before)->Stage() <= client->Stage())
        before = before->Flink;
    InsertTailList(before, &client->m_Link.Entry);
    client->m_Registered = TRUE;
    if (client->Stage() == kestrel::kStageWave) {
        ++m_ActiveWaveStreams;
        if (client->Plays())
            ++m_PlayingWaveStreams;
    }
    RecomputeMixing();
    KeReleaseSpinLock(&m_ClientListLock, oldIrql);
    return STATUS_SUCCESS;
}

void CAdapter::UnregisterPeriodClient(kestrel::CPeriodClient* client)
{
    if (client == nullptr)
        return;
    KIRQL oldIrql;
    KeAcquireSpinLock(&m_ClientListLock, &oldIrql);
    if (client->m_Registered) {
        RemoveEntryList(&client->m_Link.Entry);
        InitializeListHead(&client->m_Link.Entry);
        client->m_Registered = FALSE;
        if (client->Stage() == kestrel::kStageWave) {
            if (m_ActiveWaveStreams > 0)
                --m_ActiveWaveStreams;
            if (client->Plays() && m_PlayingWaveStreams > 0)
                --m_PlayingWaveStreams;
        }
        RecomputeMixing();
    }
    KeReleaseSpinLock(&m_ClientListLock, oldIrql);
}

void CAdapter::OnPeriodElapsed(ULONG periodFrames)
{
    ++m_PeriodCount;
    kestrel::transfer::wide::VectorRegion vectors;
    // The ASIO cycle walks the adapter group, whose lock ranks above the client-list lock.
    OnAsioPeriod();
    KeAcquireSpinLockAtDpcLevel(&m_ClientListLock);
    if (m_PeriodClients.Flink != nullptr) {
        for (PLIST_ENTRY link = m_PeriodClients.Flink; link != &m_PeriodClients;) {
            // The client may not unregister itself from its callback (the lock is held), so the
            // next link stays valid.
            PLIST_ENTRY next = link->Flink;
            kestrel::CPeriodClient* client = ClientOf(link);
            client->OnPeriod(periodFrames, m_PeriodCount);
            link = next;
        }
    }
    KeReleaseSpinLockFromDpcLevel(&m_ClientListLock);
}
