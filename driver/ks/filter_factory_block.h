#pragma once
// FILTER_FACTORY_BLOCK: everything one created filter factory needs, in one zero-filled
// non-paged allocation (tag "Orvk") that lives until the device is removed: a writable copy of
// the filter descriptor, its pin descriptors, the pins' range pointer arrays and 88-byte audio
// ranges with the row's limits, a copy of each streaming pin's allocator framing, and the
// created factory. The block is linked into the adapter's factory list and attached to the
// device's object bag, which frees it with the device.

#include <ntddk.h>
#include <ks.h>
#include <ksmedia.h>

#include "board/filter_tables.h"
#include "ks/wave_templates.h"

namespace kestrel {

struct FILTER_FACTORY_BLOCK {
    LIST_ENTRY Link;
    KSFILTER_DESCRIPTOR Filter;
    KSPIN_DESCRIPTOR_EX Pins[kMaxWavePins];
    PKSDATARANGE RangePointers[kMaxWavePins][kMaxRangesPerPin];
    KSDATARANGE_AUDIO Ranges[kMaxWavePins][kMaxRangesPerPin];
    KSALLOCATOR_FRAMING_EX Framing[kMaxWavePins];
    PKSFILTERFACTORY Factory;
    ULONG Id;
};

// Fills a zeroed block from a row: the kind's pins with the row's limits (or, for MIDI, the
// MIDI filter descriptor unchanged). FALSE for a kind the driver does not know.
BOOLEAN FillFactoryBlock(FILTER_FACTORY_BLOCK& block, const FILTER_TABLE_ENTRY& row);

// Gives the bridge pins the row's name GUID and the category that goes with it (Windows Vista
// and later show these in the audio endpoint names).
void ApplyVistaPinNames(FILTER_FACTORY_BLOCK& block, const FILTER_TABLE_ENTRY& row);

}  // namespace kestrel
