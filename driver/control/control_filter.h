#pragma once
// The control filter: the device-level filter that carries the private property and event set
// of the control protocol. One instance per open handle; each instance has a small context in
// its object bag that marks it usable. The handlers find the adapter through the instance's
// device.
//
// Threading: every handler runs at PASSIVE_LEVEL in the requesting thread; several handles may
// be served at once. The handlers take no lock of their own.

#include <ntddk.h>
#include <ks.h>

#include "core/adapter.h"

namespace kestrel {

extern const KSFILTER_DESCRIPTOR g_ControlFilterDescriptor;

// What a handler needs of its request: the instance, its context (nullptr when the instance's
// Create could not allocate one), the adapter and the data length the caller gave.
struct CONTROL_REQUEST_CONTEXT {
    PKSFILTER Filter;
    PVOID Context;
    CAdapter* Adapter;
    CEnvy24Hardware* Hardware;
    PFILE_OBJECT FileObject;
    ULONG InputLength;
    ULONG DataLength;
};

CONTROL_REQUEST_CONTEXT DescribeRequest(PIRP irp);

// The automation table of the control filter (control_automation.cpp).
extern const KSAUTOMATION_TABLE g_ControlAutomation;

}  // namespace kestrel
