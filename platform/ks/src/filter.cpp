#include "filter.h"

#include <algorithm>

#include "filter_factory.h"
#include "object_table.h"

namespace ks::detail {

Filter::Filter(FilterFactory& factory, PFILE_OBJECT fileObject)
    : factory_(&factory), dispatch_(factory.ksFilterFactory()->FilterDescriptor->Dispatch), fileObject_(fileObject) {
    public_.Descriptor = factory.ksFilterFactory()->FilterDescriptor;
    public_.Bag = bag_.handle();
    public_.Context = nullptr;
    registerObject(&public_, factory.device(), this);
}

std::shared_mutex& Filter::lifetimeMutex() {
    static std::shared_mutex instance;
    return instance;
}

Filter::~Filter() {
    disableEvents(nullptr);
    bag_.empty();
    unregisterObject(&public_);
}

Filter* Filter::fromKsFilter(PKSFILTER filter) {
    if (filter == nullptr) {
        return nullptr;
    }
    auto* candidate = static_cast<Filter*>(implementationOf(filter));
    return candidate != nullptr && candidate->ksFilter() == filter ? candidate : nullptr;
}

Filter* Filter::fromIrp(PIRP irp) {
    if (irp == nullptr) {
        return nullptr;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->FileObject == nullptr || stack->FileObject->FsContext == nullptr) {
        return nullptr;
    }
    return fromKsFilter(static_cast<PKSFILTER>(stack->FileObject->FsContext));
}

NTSTATUS Filter::enableEvent(const KSEVENT_SET* set, const KSEVENT_ITEM* item, PKEVENT eventObject,
                             ULONG notificationType, PIRP irp, PKSEVENTDATA data) {
    auto* entry = static_cast<PKSEVENT_ENTRY>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(KSEVENT_ENTRY) + item->ExtraEntryData, 'tvEK'));
    if (entry == nullptr) {
        ObDereferenceObject(eventObject);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(entry, sizeof(KSEVENT_ENTRY) + item->ExtraEntryData);
    entry->Object = &public_;
    entry->EventObject = eventObject;
    entry->NotificationType = notificationType;
    entry->EventSet = set;
    entry->EventItem = item;
    entry->FileObject = fileObject_;
    if (item->AddHandler != nullptr) {
        NTSTATUS status = item->AddHandler(irp, data, entry);
        if (!NT_SUCCESS(status)) {
            releaseEntry(entry);
            return status;
        }
    }
    std::lock_guard lock(eventsMutex_);
    events_.push_back(entry);
    return STATUS_SUCCESS;
}

void Filter::releaseEntry(PKSEVENT_ENTRY entry) {
    ObDereferenceObject(entry->EventObject);
    ExFreePoolWithTag(entry, 'tvEK');
}

NTSTATUS Filter::disableEvents(PKEVENT eventObject) {
    std::vector<PKSEVENT_ENTRY> removed;
    {
        std::lock_guard lock(eventsMutex_);
        auto keep = std::stable_partition(events_.begin(), events_.end(), [&](PKSEVENT_ENTRY entry) {
            return eventObject != nullptr && entry->EventObject != eventObject;
        });
        removed.assign(keep, events_.end());
        events_.erase(keep, events_.end());
    }
    for (PKSEVENT_ENTRY entry : removed) {
        if (entry->EventItem->RemoveHandler != nullptr) {
            entry->EventItem->RemoveHandler(fileObject_, entry);
        }
        releaseEntry(entry);
    }
    return removed.empty() && eventObject != nullptr ? STATUS_NOT_FOUND : STATUS_SUCCESS;
}

void Filter::generateEvents(const GUID& set, ULONG id, PFNKSGENERATEEVENTCALLBACK callback, PVOID context) {
    std::lock_guard lock(eventsMutex_);
    for (PKSEVENT_ENTRY entry : events_) {
        if (!IsEqualGUID(*entry->EventSet->Set, set) || entry->EventItem->EventId != id) {
            continue;
        }
        if (callback != nullptr && !callback(context, entry)) {
            continue;
        }
        KeSetEvent(entry->EventObject, IO_NO_INCREMENT, FALSE);
    }
}

std::size_t Filter::enabledEventCount() const {
    std::lock_guard lock(eventsMutex_);
    return events_.size();
}

}  // namespace ks::detail
