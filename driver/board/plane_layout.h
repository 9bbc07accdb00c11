#pragma once
// The plane runs of a board's per-channel transfers, worked out once from the model's slot maps
// (when the maps are loaded) instead of channel by channel in every call: the consecutive
// channels whose slots follow each other in one ring, as runs of first channel, count, ring and
// first slot. A call then only checks that every buffer of a run is there and hands the run's
// buffers to the plane loops as they are; a run with a null buffer among its channels is gathered
// channel by channel as before.

#include <ntddk.h>

namespace kestrel::transfer {

// Up to one run per channel of the widest map.
constexpr ULONG kMaxLayoutRuns = 12;

struct PLANE_LAYOUT_RUN {
    UCHAR FirstChannel;
    UCHAR Count;
    UCHAR Digital;    // in the Envy24HT pair ring of the digital slots 8-9
    UCHAR FirstSlot;  // in the ring's frame
};

struct PLANE_LAYOUT {
    BOOLEAN Valid;   // worked out for the maps as they stand
    ULONG Channels;  // the channel count it was worked out for
    ULONG Runs;
    PLANE_LAYOUT_RUN Run[kMaxLayoutRuns];
};

}  // namespace kestrel::transfer
