#pragma once
// Which monitor-mixer and routing channels each model accepts, and which mixer input an ASIO
// input number reaches by direct monitoring. One row per ModelCode; an unknown code accepts
// nothing. Channel n (1-10) is bit n - 1 of a mask.

#include <ntddk.h>

namespace kestrel::mixer {

struct MixerChannels {
    ULONG modelCode;
    USHORT playbackVolumeSet;  // SetPlaybackSourceVolume
    USHORT playbackOther;      // GetPlaybackSourceVolume, Set/GetPlaybackSourcePan
    USHORT input;              // Set/GetInputSourceVolume and Set/GetInputSourcePan
    USHORT routingSet;
    USHORT routingGet;
    UCHAR directInputs;          // ASIO inputs 0..directInputs-1 reach a mixer input
    UCHAR directMap[10];         // the mixer input (1-10) of each of them
};

// The row of a model; the empty row (nothing accepted) for unknown codes. Never null.
const MixerChannels& MixerChannelsOf(ULONG modelCode);

// True when `channel` (1-based) is in `mask`.
inline BOOLEAN Accepts(USHORT mask, ULONG channel)
{
    return channel >= 1 && channel <= 10 && (mask & (1u << (channel - 1))) != 0;
}

// The mixer input that ASIO input `input` (0-based) reaches on this model; 0 (which no setter
// accepts) when it reaches none.
ULONG DirectMonitorSource(ULONG modelCode, LONG input);

}  // namespace kestrel::mixer
