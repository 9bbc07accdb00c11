#include "pin.h"

#include <ksmedia.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "clock.h"
#include "device.h"
#include "filter.h"
#include "filter_factory.h"
#include "nt/verifier.h"
#include "object_table.h"
#include "property_value.h"

namespace ks::detail {
namespace {

// A Process that keeps answering STATUS_SUCCESS without the leading edge moving would be
// called forever; after this many calls in a row the class driver reports it and stops.
constexpr int kIdleSuccessLimit = 64;

bool sameIdentifier(const KSIDENTIFIER& a, const KSIDENTIFIER& b) {
    return IsEqualGUID(a.Set, b.Set) && a.Id == b.Id;
}

bool guidMatches(const GUID& format, const GUID& range) {
    return IsEqualGUID(range, GUID_NULL) || IsEqualGUID(format, range);
}

// The first of the descriptor's ranges the format falls in (major type, subtype, specifier;
// a range's GUID_NULL is a wildcard).
const KSDATARANGE* matchingRange(const KSPIN_DESCRIPTOR_EX& descriptor, const KSDATAFORMAT& format) {
    for (ULONG i = 0; i < descriptor.PinDescriptor.DataRangesCount; ++i) {
        const KSDATARANGE* range = descriptor.PinDescriptor.DataRanges[i];
        if (range != nullptr && guidMatches(format.MajorFormat, range->MajorFormat) &&
            guidMatches(format.SubFormat, range->SubFormat) && guidMatches(format.Specifier, range->Specifier)) {
            return range;
        }
    }
    return nullptr;
}

const KSPIN_DESCRIPTOR_EX* pinDescriptorAt(const KSFILTER_DESCRIPTOR& filter, ULONG id) {
    const ULONG stride = filter.PinDescriptorSize != 0 ? filter.PinDescriptorSize : sizeof(KSPIN_DESCRIPTOR_EX);
    return reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(reinterpret_cast<const UCHAR*>(filter.PinDescriptors) +
                                                         static_cast<SIZE_T>(id) * stride);
}

bool interfaceOffered(const KSPIN_DESCRIPTOR& descriptor, const KSPIN_INTERFACE& wanted) {
    if (descriptor.InterfacesCount == 0) {
        return IsEqualGUID(wanted.Set, KSINTERFACESETID_Standard) && wanted.Id == KSINTERFACE_STANDARD_STREAMING;
    }
    for (ULONG i = 0; i < descriptor.InterfacesCount; ++i) {
        if (sameIdentifier(descriptor.Interfaces[i], wanted)) {
            return true;
        }
    }
    return false;
}

bool mediumOffered(const KSPIN_DESCRIPTOR& descriptor, const KSPIN_MEDIUM& wanted) {
    if (descriptor.MediumsCount == 0) {
        return IsEqualGUID(wanted.Set, KSMEDIUMSETID_Standard) && wanted.Id == KSMEDIUM_TYPE_ANYINSTANCE;
    }
    for (ULONG i = 0; i < descriptor.MediumsCount; ++i) {
        if (sameIdentifier(descriptor.Mediums[i], wanted)) {
            return true;
        }
    }
    return false;
}

}  // namespace

Pin::Pin(Filter& filter, PFILE_OBJECT fileObject, ULONG id, const KSPIN_DESCRIPTOR_EX* descriptor)
    : filter_(&filter), fileObject_(fileObject) {
    public_.Descriptor = descriptor;
    public_.Bag = bag_.handle();
    public_.Id = id;
    public_.Communication = descriptor->PinDescriptor.Communication;
    public_.DataFlow = descriptor->PinDescriptor.DataFlow;
    public_.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
    public_.DeviceState = KSSTATE_STOP;
    public_.ClientState = KSSTATE_STOP;
    public_.ResetState = KSRESET_END;
    queue_ = std::make_unique<StreamQueue>(&public_, public_.DataFlow == KSPIN_DATAFLOW_IN);
    KeInitializeDpc(&dpc_, deferredProcessing, this);
    if (filter.factory() != nullptr) {
        registerObject(&public_, filter.factory()->device(), this, ObjectKind::Pin);
        workItem_ = IoAllocateWorkItem(filter.factory()->device().ksDevice()->FunctionalDeviceObject);
    }
}

Pin::~Pin() {
    {
        std::lock_guard lock(Clock::linkMutex());
        for (Clock* clock : clocks_) {
            clock->detachLocked();
        }
        clocks_.clear();
    }
    queue_.reset();
    bag_.empty();
    if (workItem_ != nullptr) {
        IoFreeWorkItem(workItem_);
    }
    unregisterObject(&public_);
}

Pin* Pin::fromKsPin(PKSPIN pin) {
    return pin == nullptr ? nullptr : static_cast<Pin*>(implementationOf(pin, ObjectKind::Pin));
}

Pin* Pin::fromIrp(PIRP irp) {
    if (irp == nullptr) {
        return nullptr;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->FileObject == nullptr || stack->FileObject->FsContext == nullptr) {
        return nullptr;
    }
    return fromKsPin(static_cast<PKSPIN>(stack->FileObject->FsContext));
}

NTSTATUS Pin::create(Filter& filter, PIRP irp, const UCHAR* request, ULONG requestBytes) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (request == nullptr || requestBytes < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    KSPIN_CONNECT connect;
    std::memcpy(&connect, request, sizeof connect);
    const UCHAR* formatBytes = request + sizeof(KSPIN_CONNECT);
    const ULONG formatRoom = requestBytes - static_cast<ULONG>(sizeof(KSPIN_CONNECT));
    KSDATAFORMAT format;
    std::memcpy(&format, formatBytes, sizeof format);
    if (format.FormatSize < sizeof(KSDATAFORMAT) || format.FormatSize > formatRoom) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    const KSFILTER_DESCRIPTOR* filterDescriptor = filter.descriptor();
    if (filter.factory() == nullptr || filterDescriptor == nullptr ||
        connect.PinId >= filterDescriptor->PinDescriptorsCount) {
        return STATUS_INVALID_PARAMETER;
    }
    const KSPIN_DESCRIPTOR_EX* descriptor = pinDescriptorAt(*filterDescriptor, connect.PinId);
    const KSPIN_COMMUNICATION communication = descriptor->PinDescriptor.Communication;
    if (communication != KSPIN_COMMUNICATION_SINK && communication != KSPIN_COMMUNICATION_BOTH) {
        return STATUS_INVALID_DEVICE_REQUEST;  // bridge and unconnectable pins have no instances
    }
    if (connect.PinToHandle != nullptr) {
        return STATUS_INVALID_PARAMETER;  // a sink is connected to, it connects to nothing
    }
    if (!interfaceOffered(descriptor->PinDescriptor, connect.Interface) ||
        !mediumOffered(descriptor->PinDescriptor, connect.Medium)) {
        return STATUS_NO_MATCH;
    }
    const KSDATARANGE* range = matchingRange(*descriptor, format);
    if (range == nullptr) {
        return STATUS_NO_MATCH;
    }
    if (filter.childPinCount(connect.PinId) >= descriptor->InstancesPossible) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }

    Pin* pin = new (std::nothrow) Pin(filter, stack->FileObject, connect.PinId, descriptor);
    if (pin == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    pin->format_.assign(formatBytes, formatBytes + format.FormatSize);
    pin->public_.ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(pin->format_.data());
    pin->public_.ConnectionInterface = connect.Interface;
    pin->public_.ConnectionMedium = connect.Medium;
    pin->public_.ConnectionPriority = connect.Priority;
    stack->FileObject->FsContext = &pin->public_;

    const KSPIN_DISPATCH* dispatch = descriptor->Dispatch;
    NTSTATUS status = STATUS_SUCCESS;
    if (dispatch != nullptr && dispatch->SetDataFormat != nullptr) {
        status = dispatch->SetDataFormat(&pin->public_, nullptr, nullptr, range, nullptr);
    }
    if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Create != nullptr) {
        status = dispatch->Create(&pin->public_, irp);
    }
    if (!NT_SUCCESS(status)) {
        stack->FileObject->FsContext = nullptr;
        delete pin;
        return status;
    }
    filter.addChildPin(&pin->public_);
    return STATUS_SUCCESS;
}

void Pin::close(Pin* pin, PIRP irp) {
    (void)pin->setState(KSSTATE_STOP);
    pin->queue_->flush(STATUS_CANCELLED);
    const KSPIN_DISPATCH* dispatch = pin->dispatch();
    if (dispatch != nullptr && dispatch->Close != nullptr) {
        (void)dispatch->Close(&pin->public_, irp);
    }
    // No processing starts from here on; what is on its way runs to its end first.
    {
        std::lock_guard lock(pin->processingMutex_);
        pin->closing_ = true;
    }
    if (KeRemoveQueueDpc(&pin->dpc_)) {
        pin->finishDeferred();
    }
    {
        std::unique_lock lock(pin->processingMutex_);
        pin->processingIdle_.wait(lock, [&] { return !pin->processing_ && pin->deferredInFlight_ == 0; });
    }
    (void)pin->setMasterClock(nullptr);
    if (pin->filter_ != nullptr) {
        pin->filter_->removeChildPin(&pin->public_);
    }
    if (pin->fileObject_ != nullptr && pin->fileObject_->FsContext == &pin->public_) {
        pin->fileObject_->FsContext = nullptr;
    }
    delete pin;
}

// ---- states ----

NTSTATUS Pin::setState(KSSTATE target) {
    std::lock_guard lock(stateMutex_);
    public_.ClientState = target;
    while (public_.DeviceState != target) {
        const KSSTATE from = public_.DeviceState;
        const KSSTATE to = static_cast<KSSTATE>(target > from ? from + 1 : from - 1);
        NTSTATUS status = stepTo(to);
        if (!NT_SUCCESS(status)) {
            public_.ClientState = public_.DeviceState;
            return status;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS Pin::stepTo(KSSTATE to) {
    const KSSTATE from = public_.DeviceState;
    const KSPIN_DISPATCH* dispatch = this->dispatch();
    if (dispatch != nullptr && dispatch->SetDeviceState != nullptr) {
        NTSTATUS status = dispatch->SetDeviceState(&public_, to, from);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    {
        std::lock_guard clock(clockMutex_);
        const LONGLONG now = static_cast<LONGLONG>(KeQueryInterruptTime());
        if (to == KSSTATE_RUN) {
            runStart_ = now;
        } else if (from == KSSTATE_RUN) {
            runTime_ += now - runStart_;
        }
        if (to == KSSTATE_STOP) {
            runTime_ = 0;
        }
        public_.DeviceState = to;
    }
    if (to == KSSTATE_STOP) {
        queue_->flush(STATUS_CANCELLED);
    } else if (to == KSSTATE_PAUSE || to == KSSTATE_RUN) {
        attemptProcessing(false);
    }
    return STATUS_SUCCESS;
}

LONGLONG Pin::streamTime() {
    std::lock_guard lock(clockMutex_);
    if (public_.DeviceState == KSSTATE_RUN) {
        return runTime_ + static_cast<LONGLONG>(KeQueryInterruptTime()) - runStart_;
    }
    return runTime_;
}

NTSTATUS Pin::changeFormat(const KSDATAFORMAT* format, ULONG bytes) {
    if (bytes < sizeof(KSDATAFORMAT) || format->FormatSize < sizeof(KSDATAFORMAT) || format->FormatSize > bytes) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    const KSDATARANGE* range = matchingRange(*public_.Descriptor, *format);
    if (range == nullptr) {
        return STATUS_NO_MATCH;
    }
    std::lock_guard lock(stateMutex_);
    std::vector<UCHAR> old = format_;
    std::vector<UCHAR> proposed(reinterpret_cast<const UCHAR*>(format),
                                reinterpret_cast<const UCHAR*>(format) + format->FormatSize);
    // The minidriver sees the new format as the connection format, the old one beside it.
    format_.swap(proposed);
    public_.ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(format_.data());
    NTSTATUS status = STATUS_SUCCESS;
    const KSPIN_DISPATCH* dispatch = this->dispatch();
    if (dispatch != nullptr && dispatch->SetDataFormat != nullptr) {
        status = dispatch->SetDataFormat(&public_, reinterpret_cast<PKSDATAFORMAT>(old.data()), nullptr, range,
                                         nullptr);
    }
    if (!NT_SUCCESS(status)) {
        format_.swap(old);
        public_.ConnectionFormat = reinterpret_cast<PKSDATAFORMAT>(format_.data());
    }
    return status;
}

// ---- processing ----

bool Pin::processingAllowed() const {
    const KSSTATE state = public_.DeviceState;
    const bool runOnly = (public_.Descriptor->Flags & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) != 0;
    return state == KSSTATE_RUN || (state == KSSTATE_PAUSE && !runOnly);
}

void Pin::attemptProcessing(bool asynchronous) {
    const KSPIN_DISPATCH* dispatch = this->dispatch();
    if (dispatch == nullptr || dispatch->Process == nullptr) {
        return;
    }
    const bool dispatchLevel = (public_.Descriptor->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0;
    if (asynchronous || (!dispatchLevel && KeGetCurrentIrql() > PASSIVE_LEVEL)) {
        {
            std::lock_guard lock(processingMutex_);
            if (closing_) {
                return;
            }
            ++deferredInFlight_;
        }
        if (!KeInsertQueueDpc(&dpc_, nullptr, nullptr)) {
            finishDeferred();  // already queued: that call will do
        }
        return;
    }
    {
        std::lock_guard lock(processingMutex_);
        if (closing_) {
            return;
        }
        if (processing_ || held_) {
            again_ = true;
            return;
        }
        processing_ = true;
    }
    runProcessing();
}

void Pin::runProcessing() {
    const KSPIN_DISPATCH* dispatch = this->dispatch();
    const bool dispatchLevel = (public_.Descriptor->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0;
    int idleSuccesses = 0;
    for (;;) {
        bool call = processingAllowed() && queue_->hasLeadingFrame();
        NTSTATUS status = STATUS_PENDING;
        bool moved = false;
        if (call) {
            const unsigned long long before = queue_->leadingEdgeMoves();
            KIRQL old = PASSIVE_LEVEL;
            const bool raise = dispatchLevel && KeGetCurrentIrql() < DISPATCH_LEVEL;
            if (raise) {
                KeRaiseIrql(DISPATCH_LEVEL, &old);
            }
            status = dispatch->Process(&public_);
            if (raise) {
                KeLowerIrql(old);
            }
            moved = queue_->leadingEdgeMoves() != before;
        }
        std::lock_guard lock(processingMutex_);
        if (again_) {
            again_ = false;
            continue;
        }
        if (call && status == STATUS_SUCCESS && queue_->hasLeadingFrame()) {
            idleSuccesses = moved ? 0 : idleSuccesses + 1;
            if (idleSuccesses < kIdleSuccessLimit) {
                continue;
            }
            nt::Verifier::report(nt::FindingKind::ApiMisuse,
                                 "a pin's Process keeps returning STATUS_SUCCESS without consuming any data");
        }
        processing_ = false;
        processingIdle_.notify_all();
        return;
    }
}

void Pin::finishDeferred() {
    std::lock_guard lock(processingMutex_);
    --deferredInFlight_;
    processingIdle_.notify_all();
}

void Pin::deferredProcessing(PKDPC, PVOID context, PVOID, PVOID) {
    auto* pin = static_cast<Pin*>(context);
    const bool dispatchLevel = (pin->public_.Descriptor->Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0;
    if (!dispatchLevel && pin->workItem_ != nullptr) {
        // A passive-level pin processes in a worker thread; one queued item serves them all.
        bool queue = false;
        {
            std::lock_guard lock(pin->processingMutex_);
            queue = !pin->workQueued_;
            pin->workQueued_ = true;
        }
        if (queue) {
            IoQueueWorkItem(pin->workItem_, workerProcessing, DelayedWorkQueue, pin);
            return;
        }
        pin->finishDeferred();
        return;
    }
    pin->attemptProcessing(false);
    pin->finishDeferred();
}

void Pin::workerProcessing(PDEVICE_OBJECT, PVOID context) {
    auto* pin = static_cast<Pin*>(context);
    {
        std::lock_guard lock(pin->processingMutex_);
        pin->workQueued_ = false;
    }
    pin->attemptProcessing(false);
    pin->finishDeferred();
}

void Pin::acquireProcessingMutex() {
    std::unique_lock lock(processingMutex_);
    processingIdle_.wait(lock, [&] { return !processing_ && !held_; });
    held_ = true;
}

void Pin::releaseProcessingMutex() {
    bool run = false;
    {
        std::lock_guard lock(processingMutex_);
        held_ = false;
        run = again_;
        again_ = false;
        processingIdle_.notify_all();
    }
    if (run) {
        attemptProcessing(false);
    }
}

// ---- the reference clock ----

NTSTATUS Pin::setMasterClock(HANDLE clockHandle) {
    Clock* clock = nullptr;
    if (clockHandle != nullptr) {
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(clockHandle, 0, *IoFileObjectType, UserMode, &object, nullptr);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        clock = Clock::fromFileObject(static_cast<PFILE_OBJECT>(object));
        if (clock != nullptr) {
            clock->addReference();
        }
        ObDereferenceObject(object);
        if (clock == nullptr) {
            return STATUS_INVALID_PARAMETER;
        }
    }
    Clock* old = nullptr;
    {
        std::lock_guard lock(clockMutex_);
        old = masterClock_;
        masterClock_ = clock;
    }
    if (old != nullptr) {
        old->release();
    }
    return STATUS_SUCCESS;
}

NTSTATUS Pin::referenceClock(PIKSREFERENCECLOCK* clock) {
    *clock = nullptr;
    std::lock_guard lock(clockMutex_);
    if (masterClock_ == nullptr) {
        return STATUS_DEVICE_NOT_READY;
    }
    *clock = masterClock_->makeInterface();
    return *clock != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

// ---- requests ----

NTSTATUS Pin::deviceControl(PIRP irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_PROPERTY:
        return dispatchPropertyRequest(public_.Descriptor->AutomationTable, irp,
                                       [this, irp](const KSPROPERTY& request, ULONG inputLength, PVOID data,
                                                   ULONG dataLength) {
                                           return classProperty(irp, request, inputLength, data, dataLength);
                                       });
    case IOCTL_KS_WRITE_STREAM:
    case IOCTL_KS_READ_STREAM:
        return dispatchStream(irp);
    case IOCTL_KS_RESET_STATE:
        return dispatchReset(irp);
    default:
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

NTSTATUS Pin::dispatchStream(PIRP irp) {
    const ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    // A pin that takes data in is written to; one that gives data out is read from.
    const bool write = code == IOCTL_KS_WRITE_STREAM;
    if (write != (public_.DataFlow == KSPIN_DATAFLOW_IN)) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (public_.DeviceState == KSSTATE_STOP) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    if (public_.ResetState == KSRESET_BEGIN) {
        return STATUS_DEVICE_NOT_READY;  // a flush is in progress
    }
    bool wasEmpty = false;
    NTSTATUS status = queue_->enqueue(irp, public_.StreamHeaderSize, &wasEmpty);
    if (status != STATUS_PENDING) {
        return status;
    }
    if (wasEmpty && (public_.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0) {
        attemptProcessing(false);
    }
    return STATUS_PENDING;
}

NTSTATUS Pin::dispatchReset(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const auto* input = static_cast<const UCHAR*>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    if (input == nullptr || stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    ULONG reset;
    std::memcpy(&reset, input, sizeof reset);
    if (reset != KSRESET_BEGIN && reset != KSRESET_END) {
        return STATUS_INVALID_PARAMETER;
    }
    std::lock_guard lock(stateMutex_);
    if (reset == KSRESET_END) {
        public_.ResetState = KSRESET_END;
        return STATUS_SUCCESS;
    }
    // A flush: what is queued ends, and the minidriver lets go of what it holds.
    public_.ResetState = KSRESET_BEGIN;
    const KSPIN_DISPATCH* dispatch = this->dispatch();
    if (dispatch != nullptr && dispatch->Reset != nullptr) {
        dispatch->Reset(&public_);
    }
    queue_->flush(STATUS_CANCELLED);
    return STATUS_SUCCESS;
}

NTSTATUS Pin::classProperty(PIRP irp, const KSPROPERTY& request, ULONG, PVOID data, ULONG dataLength) {
    const bool get = (request.Flags & KSPROPERTY_TYPE_GET) != 0;
    if (IsEqualGUID(request.Set, KSPROPSETID_Connection)) {
        switch (request.Id) {
        case KSPROPERTY_CONNECTION_STATE: {
            if (get) {
                const ULONG state = public_.DeviceState;
                return writePropertyValue(irp, data, dataLength, &state, sizeof state);
            }
            if (dataLength < sizeof(ULONG)) {
                return dataLength == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
            }
            ULONG state;
            std::memcpy(&state, data, sizeof state);
            if (state > KSSTATE_RUN) {
                return STATUS_INVALID_PARAMETER;
            }
            return setState(static_cast<KSSTATE>(state));
        }
        case KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX: {
            if (!get) {
                return STATUS_INVALID_DEVICE_REQUEST;
            }
            const KSALLOCATOR_FRAMING_EX* framing = public_.Descriptor->AllocatorFraming;
            if (framing == nullptr || framing->CountItems == 0) {
                return STATUS_NOT_FOUND;
            }
            const ULONG size = static_cast<ULONG>(offsetof(KSALLOCATOR_FRAMING_EX, FramingItem) +
                                                  framing->CountItems * sizeof(KS_FRAMING_ITEM));
            return writePropertyValue(irp, data, dataLength, framing, size);
        }
        case KSPROPERTY_CONNECTION_DATAFORMAT:
            if (get) {
                std::lock_guard lock(stateMutex_);
                return writePropertyValue(irp, data, dataLength, format_.data(), static_cast<ULONG>(format_.size()));
            }
            if (dataLength < sizeof(KSDATAFORMAT)) {
                return dataLength == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
            }
            return changeFormat(static_cast<const KSDATAFORMAT*>(data), dataLength);
        default:
            return STATUS_NOT_FOUND;
        }
    }
    if (IsEqualGUID(request.Set, KSPROPSETID_Stream) && request.Id == KSPROPERTY_STREAM_MASTERCLOCK) {
        if (get) {
            return STATUS_INVALID_DEVICE_REQUEST;
        }
        if (dataLength < sizeof(HANDLE)) {
            return dataLength == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
        }
        HANDLE handle;
        std::memcpy(&handle, data, sizeof handle);
        return setMasterClock(handle);
    }
    return STATUS_PROPSET_NOT_FOUND;
}

}  // namespace ks::detail
