// The properties the class driver answers itself for every filter: the pin set (pin count, data
// flow, communication, category, and the data intersection, which asks the pin's intersect
// handler) and the component id of the descriptor. A minidriver item for the same id takes
// precedence (dispatchProperty looks in its table first).
#include <ksmedia.h>

#include "filter.h"
#include "property_value.h"

namespace ks::detail {
namespace {

constexpr ULONG kQuadAlignment = 8;

bool matches(const GUID& caller, const GUID& pin) {
    return IsEqualGUID(caller, GUID_NULL) || IsEqualGUID(pin, GUID_NULL) || IsEqualGUID(caller, pin);
}

bool rangesMatch(const KSDATARANGE& caller, const KSDATARANGE& pin) {
    return matches(caller.MajorFormat, pin.MajorFormat) && matches(caller.SubFormat, pin.SubFormat) &&
           matches(caller.Specifier, pin.Specifier);
}

// The caller's ranges follow the KSP_PIN as a KSMULTIPLE_ITEM; each range starts on an 8-byte
// boundary and must lie wholly inside the input.
NTSTATUS intersect(Filter& filter, PIRP irp, PKSP_PIN pin, ULONG inputLength, PVOID data, ULONG dataLength,
                   const KSPIN_DESCRIPTOR_EX& descriptor) {
    if (inputLength < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    auto* bytes = reinterpret_cast<PUCHAR>(pin);
    auto* multiple = reinterpret_cast<PKSMULTIPLE_ITEM>(bytes + sizeof(KSP_PIN));
    const ULONG available = inputLength - static_cast<ULONG>(sizeof(KSP_PIN));
    if (multiple->Size < sizeof(KSMULTIPLE_ITEM) || multiple->Size > available) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    if (descriptor.IntersectHandler == nullptr) {
        return STATUS_NO_MATCH;
    }
    ULONG offset = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < multiple->Count; ++i) {
        if (multiple->Size - offset < sizeof(KSDATARANGE)) {
            return STATUS_INVALID_BUFFER_SIZE;
        }
        auto* caller = reinterpret_cast<PKSDATARANGE>(reinterpret_cast<PUCHAR>(multiple) + offset);
        if (caller->FormatSize < sizeof(KSDATARANGE) || caller->FormatSize > multiple->Size - offset) {
            return STATUS_INVALID_BUFFER_SIZE;
        }
        for (ULONG r = 0; r < descriptor.PinDescriptor.DataRangesCount; ++r) {
            PKSDATARANGE own = descriptor.PinDescriptor.DataRanges[r];
            if (!rangesMatch(*caller, *own)) {
                continue;
            }
            ULONG size = 0;
            NTSTATUS status = descriptor.IntersectHandler(filter.ksFilter(), irp, pin, caller, own, dataLength,
                                                          dataLength != 0 ? data : nullptr, &size);
            if (status == STATUS_NO_MATCH) {
                continue;
            }
            if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) {
                irp->IoStatus.Information = size;
            }
            return status;
        }
        const ULONG next = (caller->FormatSize + kQuadAlignment - 1) & ~(kQuadAlignment - 1);
        if (next > multiple->Size - offset) {
            break;
        }
        offset += next;
    }
    return STATUS_NO_MATCH;
}

}  // namespace

NTSTATUS dispatchClassProperty(Filter& filter, PIRP irp, const KSPROPERTY& request, ULONG inputLength,
                               PVOID data, ULONG dataLength) {
    const KSFILTER_DESCRIPTOR* descriptor = filter.descriptor();
    const bool get = (request.Flags & KSPROPERTY_TYPE_GET) != 0;
    if (IsEqualGUID(request.Set, KSPROPSETID_General)) {
        if (request.Id != KSPROPERTY_GENERAL_COMPONENTID || descriptor->ComponentId == nullptr) {
            return STATUS_NOT_FOUND;
        }
        if (!get) {
            return STATUS_INVALID_DEVICE_REQUEST;
        }
        return writePropertyValue(irp, data, dataLength, descriptor->ComponentId, sizeof(KSCOMPONENTID));
    }
    if (!IsEqualGUID(request.Set, KSPROPSETID_Pin)) {
        return STATUS_PROPSET_NOT_FOUND;
    }
    if (request.Id == KSPROPERTY_PIN_CTYPES) {
        if (!get) {
            return STATUS_INVALID_DEVICE_REQUEST;
        }
        const ULONG count = descriptor->PinDescriptorsCount;
        return writePropertyValue(irp, data, dataLength, &count, sizeof(count));
    }
    if (inputLength < sizeof(KSP_PIN)) {
        return STATUS_INVALID_BUFFER_SIZE;
    }
    auto* pin = reinterpret_cast<PKSP_PIN>(const_cast<PKSPROPERTY>(&request));
    if (pin->PinId >= descriptor->PinDescriptorsCount) {
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG stride = descriptor->PinDescriptorSize != 0 ? descriptor->PinDescriptorSize : sizeof(KSPIN_DESCRIPTOR_EX);
    const auto& pinDescriptor = *reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
        reinterpret_cast<const UCHAR*>(descriptor->PinDescriptors) + static_cast<SIZE_T>(pin->PinId) * stride);
    if (!get) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    switch (request.Id) {
    case KSPROPERTY_PIN_DATAFLOW: {
        const ULONG flow = pinDescriptor.PinDescriptor.DataFlow;
        return writePropertyValue(irp, data, dataLength, &flow, sizeof(flow));
    }
    case KSPROPERTY_PIN_COMMUNICATION: {
        const ULONG communication = pinDescriptor.PinDescriptor.Communication;
        return writePropertyValue(irp, data, dataLength, &communication, sizeof(communication));
    }
    case KSPROPERTY_PIN_CATEGORY:
        if (pinDescriptor.PinDescriptor.Category == nullptr) {
            return STATUS_NOT_FOUND;
        }
        return writePropertyValue(irp, data, dataLength, pinDescriptor.PinDescriptor.Category, sizeof(GUID));
    case KSPROPERTY_PIN_DATAINTERSECTION:
        return intersect(filter, irp, pin, inputLength, data, dataLength, pinDescriptor);
    default:
        return STATUS_NOT_FOUND;
    }
}

}  // namespace ks::detail
