#include "clock.h"

#include <ksmedia.h>

#include <cstring>
#include <new>

#include "device.h"
#include "filter.h"
#include "filter_factory.h"
#include "object_table.h"
#include "pin.h"
#include "property_value.h"

namespace ks::detail {
namespace {

// The interface the minidriver gets: its own count, one reference on the clock.
class ReferenceClock final : public IKsReferenceClock {
public:
    explicit ReferenceClock(Clock& clock) : clock_(clock) { clock_.addReference(); }

    NTSTATUS QueryInterface(const GUID&, PVOID* Interface) override {
        AddRef();
        *Interface = static_cast<IKsReferenceClock*>(this);
        return STATUS_SUCCESS;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++count_); }
    ULONG Release() override {
        const int left = --count_;
        if (left == 0) {
            clock_.release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    LONGLONG GetTime() override { return clock_.time(); }
    LONGLONG GetPhysicalTime() override { return clock_.time(); }
    LONGLONG GetCorrelatedTime(PLONGLONG SystemTime) override {
        *SystemTime = static_cast<LONGLONG>(KeQueryInterruptTime());
        return clock_.time();
    }
    LONGLONG GetCorrelatedPhysicalTime(PLONGLONG SystemTime) override { return GetCorrelatedTime(SystemTime); }
    NTSTATUS GetResolution(PKSRESOLUTION Resolution) override {
        Resolution->Granularity = 1;
        Resolution->Error = 0;
        return STATUS_SUCCESS;
    }
    NTSTATUS GetState(PKSSTATE State) override {
        *State = clock_.state();
        return STATUS_SUCCESS;
    }

private:
    ~ReferenceClock() = default;
    Clock& clock_;
    std::atomic<int> count_{1};
};

}  // namespace

Clock::Clock(Pin& pin) : pin_(&pin) {}

std::mutex& Clock::linkMutex() {
    static std::mutex instance;
    return instance;
}

Clock::~Clock() { unregisterObject(&tag_); }

NTSTATUS Clock::create(Pin& pin, PIRP irp, const UCHAR* parameters, ULONG bytes) {
    if (parameters == nullptr || bytes < sizeof(KSCLOCK_CREATE)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    KSCLOCK_CREATE request;
    std::memcpy(&request, parameters, sizeof request);
    if (request.CreateFlags != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    if (pin.filter() == nullptr || pin.filter()->factory() == nullptr) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    auto* clock = new (std::nothrow) Clock(pin);
    if (clock == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    registerObject(&clock->tag_, pin.filter()->factory()->device(), clock, ObjectKind::Clock);
    {
        std::lock_guard lock(linkMutex());
        pin.clocks_.push_back(clock);
    }
    IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = &clock->tag_;
    return STATUS_SUCCESS;
}

Clock* Clock::fromFileObject(PFILE_OBJECT file) {
    if (file == nullptr || file->FsContext == nullptr) {
        return nullptr;
    }
    return static_cast<Clock*>(implementationOf(file->FsContext, ObjectKind::Clock));
}

Clock* Clock::fromIrp(PIRP irp) {
    return irp == nullptr ? nullptr : fromFileObject(IoGetCurrentIrpStackLocation(irp)->FileObject);
}

void Clock::addReference() { ++references_; }

void Clock::release() {
    if (--references_ == 0) {
        {
            std::lock_guard lock(linkMutex());
            if (pin_ != nullptr) {
                std::erase(pin_->clocks_, this);
                pin_ = nullptr;
            }
        }
        delete this;
    }
}

LONGLONG Clock::time() {
    std::lock_guard lock(linkMutex());
    if (pin_ != nullptr) {
        lastTime_ = pin_->streamTime();
    }
    return lastTime_;
}

KSSTATE Clock::state() {
    std::lock_guard lock(linkMutex());
    return pin_ != nullptr ? pin_->ksPin()->DeviceState : KSSTATE_STOP;
}

void Clock::detachLocked() {
    if (pin_ != nullptr) {
        lastTime_ = pin_->streamTime();
        pin_ = nullptr;
    }
}

PIKSREFERENCECLOCK Clock::makeInterface() { return new (std::nothrow) ReferenceClock(*this); }

void Clock::closeHandle(PFILE_OBJECT file) {
    file->FsContext = nullptr;
    release();
}

NTSTATUS Clock::deviceControl(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_KS_PROPERTY) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    return dispatchPropertyRequest(
        nullptr, irp, [this, irp](const KSPROPERTY& request, ULONG, PVOID data, ULONG dataLength) -> NTSTATUS {
            if (!IsEqualGUID(request.Set, KSPROPSETID_Clock)) {
                return STATUS_PROPSET_NOT_FOUND;
            }
            if ((request.Flags & KSPROPERTY_TYPE_GET) == 0) {
                return STATUS_INVALID_DEVICE_REQUEST;
            }
            switch (request.Id) {
            case KSPROPERTY_CLOCK_TIME:
            case KSPROPERTY_CLOCK_PHYSICALTIME: {
                const LONGLONG now = time();
                return writePropertyValue(irp, data, dataLength, &now, sizeof now);
            }
            case KSPROPERTY_CLOCK_CORRELATEDTIME:
            case KSPROPERTY_CLOCK_CORRELATEDPHYSICALTIME: {
                KSCORRELATED_TIME correlated;
                correlated.SystemTime = static_cast<LONGLONG>(KeQueryInterruptTime());
                correlated.Time = time();
                return writePropertyValue(irp, data, dataLength, &correlated, sizeof correlated);
            }
            case KSPROPERTY_CLOCK_RESOLUTION: {
                const KSRESOLUTION resolution{1, 0};
                return writePropertyValue(irp, data, dataLength, &resolution, sizeof resolution);
            }
            case KSPROPERTY_CLOCK_STATE: {
                const ULONG now = state();
                return writePropertyValue(irp, data, dataLength, &now, sizeof now);
            }
            default:
                return STATUS_NOT_FOUND;
            }
        });
}

}  // namespace ks::detail
