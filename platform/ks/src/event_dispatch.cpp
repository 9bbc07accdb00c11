// IOCTL_KS_ENABLE_EVENT and IOCTL_KS_DISABLE_EVENT, and KsGenerateEvents. Only event-handle
// notification is offered: the handle is referenced as an event object of the requesting
// process and signalled each time the minidriver generates the event.
#include <shared_mutex>

#include "filter.h"
#include "filter_factory.h"

namespace ks::detail {
namespace {

const KSEVENT_SET* findEventSet(const KSAUTOMATION_TABLE* table, const GUID& set) {
    if (table == nullptr || table->EventSets == nullptr) {
        return nullptr;
    }
    for (ULONG i = 0; i < table->EventSetsCount; ++i) {
        if (table->EventSets[i].Set != nullptr && IsEqualGUID(*table->EventSets[i].Set, set)) {
            return &table->EventSets[i];
        }
    }
    return nullptr;
}

const KSEVENT_ITEM* findEventItem(const KSAUTOMATION_TABLE* table, const KSEVENT_SET& set, ULONG id) {
    const ULONG stride = table->EventItemSize != 0 ? table->EventItemSize : sizeof(KSEVENT_ITEM);
    const auto* bytes = reinterpret_cast<const UCHAR*>(set.EventItem);
    for (ULONG i = 0; bytes != nullptr && i < set.EventsCount; ++i) {
        const auto* item = reinterpret_cast<const KSEVENT_ITEM*>(bytes + static_cast<SIZE_T>(i) * stride);
        if (item->EventId == id) {
            return item;
        }
    }
    return nullptr;
}

}  // namespace

NTSTATUS dispatchEnableEvent(Filter& filter, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG dataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    auto* request = static_cast<PKSEVENT>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    auto* data = static_cast<PKSEVENTDATA>(dataLength != 0 ? irp->UserBuffer : nullptr);
    if (request == nullptr || inputLength < sizeof(KSEVENT)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (request->Flags != KSEVENT_TYPE_ENABLE && request->Flags != KSEVENT_TYPE_ONESHOT) {
        return STATUS_INVALID_PARAMETER;
    }
    const KSAUTOMATION_TABLE* table = filter.descriptor()->AutomationTable;
    const KSEVENT_SET* set = findEventSet(table, request->Set);
    if (set == nullptr) {
        return STATUS_PROPSET_NOT_FOUND;
    }
    const KSEVENT_ITEM* item = findEventItem(table, *set, request->Id);
    if (item == nullptr) {
        return STATUS_NOT_FOUND;
    }
    const ULONG minimum = item->DataInput > sizeof(KSEVENTDATA) ? item->DataInput : sizeof(KSEVENTDATA);
    if (data == nullptr || dataLength < minimum) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (data->NotificationType != KSEVENTF_EVENT_HANDLE) {
        return STATUS_INVALID_PARAMETER;
    }
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(data->EventHandle.Event, EVENT_MODIFY_STATE, *ExEventObjectType,
                                                irp->RequestorMode, &object, nullptr);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    return filter.enableEvent(set, item, static_cast<PKEVENT>(object), data->NotificationType, irp, data);
}

// The input is the KSEVENTDATA of the enable (the same event handle); no input disables every
// event enabled through this handle.
NTSTATUS dispatchDisableEvent(Filter& filter, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    auto* data = static_cast<PKSEVENTDATA>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    if (inputLength == 0) {
        return filter.disableEvents(nullptr);
    }
    if (data == nullptr || inputLength < sizeof(KSEVENTDATA)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    PVOID object = nullptr;
    NTSTATUS status = ObReferenceObjectByHandle(data->EventHandle.Event, 0, *ExEventObjectType, irp->RequestorMode,
                                                &object, nullptr);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    status = filter.disableEvents(static_cast<PKEVENT>(object));
    ObDereferenceObject(object);
    return status;
}

}  // namespace ks::detail

extern "C" void KsGenerateEvents(PVOID Object, const GUID* EventSet, ULONG EventId, ULONG, PVOID,
                                 PFNKSGENERATEEVENTCALLBACK CallBack, PVOID CallBackContext) {
    std::shared_lock lifetime(ks::detail::Filter::lifetimeMutex());
    auto* filter = ks::detail::Filter::fromKsFilter(static_cast<PKSFILTER>(Object));
    if (filter == nullptr || EventSet == nullptr) {
        return;
    }
    filter->generateEvents(*EventSet, EventId, CallBack, CallBackContext);
}

extern "C" PKSFILTER KsGetFilterFromIrp(PIRP Irp) {
    auto* filter = ks::detail::Filter::fromIrp(Irp);
    return filter == nullptr ? nullptr : filter->ksFilter();
}

extern "C" PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER Filter) {
    auto* filter = ks::detail::Filter::fromKsFilter(Filter);
    return filter == nullptr || filter->factory() == nullptr ? nullptr : filter->factory()->ksFilterFactory();
}
