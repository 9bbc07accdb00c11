#pragma once
// Data intersection of the wave pins (KSPROPERTY_PIN_DATAINTERSECTION) and the proposed-format
// check of the wave filters (KSPROPERTY_PIN_PROPOSEDATAFORMAT). PASSIVE_LEVEL, in the
// requesting thread; they read the adapter's rate state without a lock, as the rate check does.

#include <ntddk.h>
#include <ks.h>

namespace kestrel {

NTSTATUS RenderIntersectHandler(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                PKSDATARANGE pinRange, ULONG bufferSize, PVOID data, PULONG dataSize);
NTSTATUS CaptureIntersectHandler(PVOID context, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                 PKSDATARANGE pinRange, ULONG bufferSize, PVOID data, PULONG dataSize);

// Set handler of KSPROPERTY_PIN_PROPOSEDATAFORMAT: request is a KSP_PIN, data a KSDATAFORMAT
// (with its wave format when the caller sent one).
NTSTATUS ProposeDataFormatHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
// Get handler of KSPROPERTY_GENERAL_COMPONENTID on the wave and MIDI filters.
NTSTATUS ComponentIdHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);

}  // namespace kestrel
