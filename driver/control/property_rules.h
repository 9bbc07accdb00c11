#pragma once
// The common rules of the control property handlers, shared by every handler file:
//  - an instance without context (its Create could not allocate one) answers GETs with success
//    and no data, except the few ids that fail instead;
//  - SET handlers (except the model GUID and the notification event) and some GETs do nothing
//    but succeed while the hardware is not ready.
// Every value is read from and written to the caller's buffers only within the minimum sizes the
// dispatcher checked.

#include "control/control_filter.h"
#include "protocol/control_layouts.h"

namespace kestrel {

// The request has a context and an adapter with its hardware object.
inline bool IsUsable(const CONTROL_REQUEST_CONTEXT& request)
{
    return request.Context != nullptr && request.Adapter != nullptr && request.Hardware != nullptr;
}

inline bool IsReady(const CONTROL_REQUEST_CONTEXT& request)
{
    return IsUsable(request) && request.Adapter->IsHardwareReady();
}

// A GET that writes nothing.
inline NTSTATUS AnswerNothing(PIRP irp)
{
    irp->IoStatus.Information = 0;
    return STATUS_SUCCESS;
}

// The 32-bit value of a SET (its data) or the argument at byte 24 of a request.
inline ULONG ValueOf(PVOID data)
{
    return *static_cast<const ULONG*>(data);
}
inline ULONG ArgumentOf(PKSIDENTIFIER request)
{
    return reinterpret_cast<const protocol::CONTROL_REQUEST*>(request)->Argument;
}
inline USHORT ChannelArgumentOf(PKSIDENTIFIER request)
{
    return static_cast<USHORT>(ArgumentOf(request) & 0xFFFF);
}

inline NTSTATUS AnswerValue(PIRP irp, PVOID data, ULONG value)
{
    *static_cast<ULONG*>(data) = value;
    irp->IoStatus.Information = sizeof(ULONG);
    return STATUS_SUCCESS;
}

// The model GUID of a model code (both revisions of a model share one); nullptr for codes
// outside the model table.
const GUID* ModelGuidOf(ULONG modelCode);

}  // namespace kestrel
