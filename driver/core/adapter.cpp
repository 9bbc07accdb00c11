// CAdapter: construction, destruction and the small accessors of the 21 operations.
#include "core/adapter.h"

#include "core/adapter_group.h"
#include "core/pool.h"

void CAdapter::operator delete(void* block)
{
    kestrel::PoolFree(block);
}

// Runs when KS empties the device's object bag. The board objects in the bag are freed by their
// own callbacks; the adapter gives back what it still holds and leaves the group, so no other
// board's deferred procedure can reach it any more.
CAdapter::~CAdapter()
{
    // An adapter whose Add failed before initialisation has no timers to stop.
    if (m_KsDevice != nullptr) {
        DisarmPeriodicTimer();
        KeCancelTimer(&m_MidiTimer);
    }
    kestrel::LeaveAdapterGroup(this);
    FreeHardwareId();
}

PWCHAR CAdapter::GetHardwareId(PULONG lengthBytes)
{
    if (lengthBytes != nullptr)
        *lengthBytes = m_HardwareIdBytes;
    return m_HardwareId;
}

ULONG CAdapter::SetStatusFlags(ULONG bits)
{
    InterlockedOr(reinterpret_cast<volatile LONG*>(&m_StatusFlags), static_cast<LONG>(bits));
    return bits;
}

ULONG CAdapter::GetSampleRate()
{
    return m_SampleRate;
}

void CAdapter::SetExternalLocked(BOOLEAN locked)
{
    m_ExternalLocked = locked ? TRUE : FALSE;
}

ULONG CAdapter::GetActualBufferSize()
{
    return m_ActualBufferSize;
}

ULONG CAdapter::GetRequestedBufferSize()
{
    return m_RequestedBufferSize;
}

// Every holder uses the same tag: the lock counts holders, it does not tell them apart.
BOOLEAN CAdapter::AcquireRemoveLock()
{
    return NT_SUCCESS(IoAcquireRemoveLock(&m_RemoveLock, nullptr)) ? TRUE : FALSE;
}

void CAdapter::ReleaseRemoveLock()
{
    IoReleaseRemoveLock(&m_RemoveLock, nullptr);
}

PKSDEVICE CAdapter::GetKsDevice()
{
    return m_KsDevice;
}

ULONG CAdapter::GetState()
{
    return m_State;
}

void CAdapter::SetExternalSync(BOOLEAN external)
{
    m_ExternalSync = external ? TRUE : FALSE;
    // Leaving an external clock that never delivered a rate falls back to the default rate.
    if (!m_ExternalSync && m_SampleRate == 0)
        m_SampleRate = kestrel::kDefaultSampleRate;
}

BOOLEAN CAdapter::IsHardwareReady()
{
    return m_HardwareReady;
}

NTSTATUS CAdapter::Reserved20()
{
    return STATUS_SUCCESS;
}

NTSTATUS CAdapter::Reserved21()
{
    return STATUS_SUCCESS;
}

BOOLEAN CAdapter::IsBusy() const
{
    return (m_ActiveWaveStreams > 0 || m_GsifRunning || m_AsioRunning) ? TRUE : FALSE;
}

BOOLEAN CAdapter::IsBusyApartFromAsio() const
{
    return (m_ActiveWaveStreams > 0 || m_GsifRunning) ? TRUE : FALSE;
}

void CAdapter::OnFilterOpened()
{
    InterlockedIncrement(&m_OpenFilters);
    KeClearEvent(&m_IdleEvent);
}

void CAdapter::OnFilterClosed()
{
    if (InterlockedDecrement(&m_OpenFilters) <= 0)
        KeSetEvent(&m_IdleEvent, IO_NO_INCREMENT, FALSE);
}

void CAdapter::EnterState(ULONG state)
{
    m_PreviousState = m_State;
    m_State = state;
}
