// The class driver's create, close and device-control dispatch for KS functional device
// objects: a create names a filter factory by its reference string and makes a filter instance;
// device-control requests on the instance's handle carry properties and events.
#include <memory>
#include <mutex>
#include <new>

#include "device.h"
#include "filter.h"
#include "filter_factory.h"

namespace ks::detail {
namespace {

NTSTATUS complete(PIRP irp, NTSTATUS status) {
    if (status == STATUS_PENDING) {
        return status;
    }
    irp->IoStatus.Status = status;
    if (NT_ERROR(status)) {
        irp->IoStatus.Information = 0;
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace

NTSTATUS dispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp) {
    Device* device = Device::fromFunctionalDeviceObject(deviceObject);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    irp->IoStatus.Information = 0;
    if (device == nullptr || stack->FileObject == nullptr) {
        return complete(irp, STATUS_NO_SUCH_DEVICE);
    }
    FilterFactory* factory = nullptr;
    for (const auto& candidate : device->filterFactories()) {
        if (candidate->matchesFileName(stack->FileObject->FileName)) {
            factory = candidate.get();
            break;
        }
    }
    if (factory == nullptr) {
        return complete(irp, STATUS_OBJECT_NAME_NOT_FOUND);
    }
    if (!factory->acceptsCreates()) {
        return complete(irp, STATUS_INVALID_DEVICE_STATE);
    }
    std::unique_ptr<Filter> filter(new (std::nothrow) Filter(*factory, stack->FileObject));
    if (!filter) {
        return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    stack->FileObject->FsContext = filter->ksFilter();
    const KSFILTER_DISPATCH* dispatch = filter->descriptor()->Dispatch;
    if (dispatch != nullptr && dispatch->Create != nullptr) {
        NTSTATUS status = dispatch->Create(filter->ksFilter(), irp);
        if (!NT_SUCCESS(status)) {
            stack->FileObject->FsContext = nullptr;
            return complete(irp, status);
        }
    }
    factory->addOpenFilter(filter.get());
    filter.release();
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatchClose(PDEVICE_OBJECT, PIRP irp) {
    Filter* filter = Filter::fromIrp(irp);
    irp->IoStatus.Information = 0;
    if (filter == nullptr) {
        return complete(irp, STATUS_SUCCESS);
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    FilterFactory* factory = filter->factory();
    const KSFILTER_DISPATCH* dispatch = filter->dispatch();
    if ((factory != nullptr || filter->closeWhenDetached()) && dispatch != nullptr && dispatch->Close != nullptr) {
        (void)dispatch->Close(filter->ksFilter(), irp);
    }
    if (factory != nullptr) {
        factory->removeOpenFilter(filter);
    }
    stack->FileObject->FsContext = nullptr;
    {
        std::unique_lock lifetime(Filter::lifetimeMutex());
        delete filter;
    }
    return complete(irp, STATUS_SUCCESS);
}

NTSTATUS dispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
    Filter* filter = Filter::fromIrp(irp);
    irp->IoStatus.Information = 0;
    if (filter == nullptr || filter->factory() == nullptr) {
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_PROPERTY:
        return complete(irp, dispatchProperty(*filter, irp));
    case IOCTL_KS_ENABLE_EVENT:
        return complete(irp, dispatchEnableEvent(*filter, irp));
    case IOCTL_KS_DISABLE_EVENT:
        return complete(irp, dispatchDisableEvent(*filter, irp));
    default:
        return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

}  // namespace ks::detail
