// The control filter's descriptor, its Create and Close.
#include "control/control_filter.h"

#include <ksmedia.h>

#include "core/pool.h"
#include "ks/wave_templates.h"
#include "protocol/control_protocol.h"

namespace kestrel {
namespace {

// Marks an instance usable; nothing else is kept per handle (what a handle registers is kept
// on the adapter with the handle's file object).
struct CONTROL_FILTER_INSTANCE {
    ULONG Signature;
};
constexpr ULONG kInstanceSignature = 'ltCK';

CAdapter* AdapterOf(PKSFILTER filter)
{
    PKSDEVICE device = KsGetDevice(filter);
    return device != nullptr ? static_cast<CAdapter*>(device->Context) : nullptr;
}

// A Create whose context cannot be allocated still opens the handle: its requests then answer
// as the common rules say for an instance without context.
NTSTATUS ControlFilterCreate(PKSFILTER filter, PIRP)
{
    auto* instance = static_cast<CONTROL_FILTER_INSTANCE*>(
        PoolAllocateZeroed(NonPagedPool, sizeof(CONTROL_FILTER_INSTANCE), kPoolTag));
    if (instance == nullptr)
        return STATUS_SUCCESS;
    if (!NT_SUCCESS(KsAddItemToObjectBag(filter->Bag, instance, PoolFree))) {
        PoolFree(instance);
        return STATUS_SUCCESS;
    }
    instance->Signature = kInstanceSignature;
    filter->Context = instance;
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilterClose(PKSFILTER filter, PIRP irp)
{
    CAdapter* adapter = AdapterOf(filter);
    if (adapter != nullptr) {
        PFILE_OBJECT file = irp != nullptr ? IoGetCurrentIrpStackLocation(irp)->FileObject : nullptr;
        adapter->OnControlFilterClosed(file, filter);
    }
    return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH kControlFilterDispatch = {ControlFilterCreate, ControlFilterClose, nullptr, nullptr};

// Its one pin: an output bridge pin in the audio category, with the analog range.
const KSPIN_DESCRIPTOR_EX kControlPins[] = {
    {nullptr,
     nullptr,
     {1, g_StandardInterfaces, 1, &g_StandardMedium, 1, g_BridgeRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE,
      &KSCATEGORY_AUDIO, nullptr, {0}},
     0,
     0,
     0,
     nullptr,
     nullptr},
};

const GUID kControlCategories[] = {KSCATEGORY_TOPOLOGY};

}  // namespace

const KSFILTER_DESCRIPTOR g_ControlFilterDescriptor = {
    &kControlFilterDispatch,
    &g_ControlAutomation,
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &protocol::ControlFilterReference,
    1, sizeof(KSPIN_DESCRIPTOR_EX), kControlPins,
    1, kControlCategories,
    0, sizeof(KSNODE_DESCRIPTOR), nullptr,
    0, nullptr,
    &g_ComponentId,
};

CONTROL_REQUEST_CONTEXT DescribeRequest(PIRP irp)
{
    CONTROL_REQUEST_CONTEXT request{};
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    request.Filter = KsGetFilterFromIrp(irp);
    request.FileObject = stack->FileObject;
    request.InputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    request.DataLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (request.Filter == nullptr)
        return request;
    request.Context = request.Filter->Context;
    request.Adapter = AdapterOf(request.Filter);
    request.Hardware = request.Adapter != nullptr ? request.Adapter->Hardware() : nullptr;
    if (request.Adapter == nullptr)
        request.Context = nullptr;
    return request;
}

}  // namespace kestrel
