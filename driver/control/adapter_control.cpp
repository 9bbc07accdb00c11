// CAdapter: what the control filter keeps on the adapter: the rate check, the status flags,
// the notification event of a registering client, the event target and SettingsChanged.
// PASSIVE_LEVEL unless a function says otherwise.
#include "core/adapter.h"

#include "protocol/control_protocol.h"

BOOLEAN CAdapter::CanSetRate(ULONG rate, BOOLEAN ignoreAsio)
{
    if (m_ExternalSync && !m_ExternalLocked)
        return FALSE;
    if (m_Hardware == nullptr || !NT_SUCCESS(m_Hardware->IsSampleRateSupported(rate)))
        return FALSE;
    const BOOLEAN busy = ignoreAsio ? IsBusyApartFromAsio() : IsBusy();
    if (!busy && !m_ExternalSync)
        return TRUE;
    return rate == m_SampleRate ? TRUE : FALSE;
}

// The buffer-size change may set bits from another thread; one exchange reads and clears.
ULONG CAdapter::TakeStatusFlags()
{
    return static_cast<ULONG>(InterlockedExchange(reinterpret_cast<volatile LONG*>(&m_StatusFlags), 0));
}

NTSTATUS CAdapter::RegisterNotifyEvent(HANDLE handle, PVOID owner, KPROCESSOR_MODE mode)
{
    if (m_NotifyRegistered)
        return STATUS_UNSUCCESSFUL;
    PKEVENT event = nullptr;
    if (handle != nullptr) {
        PVOID object = nullptr;
        const NTSTATUS status =
            ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, mode, &object, nullptr);
        if (!NT_SUCCESS(status))
            return status;
        event = static_cast<PKEVENT>(object);
    }
    m_NotifyEvent = event;
    m_NotifyHandle = handle;
    m_NotifyOwner = owner;
    m_NotifyRegistered = TRUE;
    return STATUS_SUCCESS;
}

void CAdapter::ReleaseNotifyEvent()
{
    PKEVENT event = m_NotifyEvent;
    m_NotifyEvent = nullptr;
    m_NotifyHandle = nullptr;
    m_NotifyOwner = nullptr;
    m_NotifyRegistered = FALSE;
    if (event != nullptr)
        ObDereferenceObject(event);
}

void CAdapter::OnControlFilterClosed(PVOID fileObject, PVOID filter)
{
    if (fileObject != nullptr && fileObject == m_AsioOwner) {
        // Pending waits completed, streaming stopped, buffers unmapped, events released.
        AsioReleaseOwner();
    } else if (fileObject != nullptr && fileObject == m_NotifyOwner) {
        ReleaseNotifyEvent();
    }
    InterlockedCompareExchangePointer(&m_EventTarget, nullptr, filter);
}

// Any IRQL up to DISPATCH_LEVEL (KsGenerateEvents allows it).
void CAdapter::SignalSettingsChanged()
{
    PVOID target = InterlockedCompareExchangePointer(&m_EventTarget, nullptr, nullptr);
    if (target == nullptr)
        return;
    KsGenerateEvents(target, &protocol::ControlPropertySet, protocol::SettingsChanged, 0, nullptr, nullptr, nullptr);
}
