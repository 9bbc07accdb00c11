#pragma once
// Per-model tables of the KS filters a board exposes. Each row describes one filter: its kind,
// the channel group it serves, its reference string and friendly name, the name GUID of its
// bridge pins and the limits of its data ranges. The rows are constant data; the filter code
// builds one filter factory per row when the device starts.

#include <ntddk.h>

namespace kestrel {

// How a filter is built: which pins, nodes and connections it carries.
enum FilterKind : ULONG {
    kFilterWavePair = 0,        // render, capture and both bridge pins
    kFilterMonitorCapture = 1,  // capture of the monitor-mixer return only
    kFilterRenderPair = 2,      // render only: outputs without inputs
    kFilterDigitalPair = 3,     // PCM and non-PCM render, capture, bridge pins
    kFilterMidiPorts = 6,
};

// Channel-group identifiers: the filter factory's context, read by the pins to know which
// channels they serve.
enum ChannelGroup : ULONG {
    kGroupMultichannel = 1,
    kGroupPair12 = 2,
    kGroupPair34 = 3,
    kGroupPair56 = 4,
    kGroupPair78 = 5,
    kGroupDigital = 6,
    kGroupMidi = 13,
    kGroupMonitorMix = 15,
};

constexpr ULONG kNoFirstChannel = 0xFFFFFFFF;

// First channel of a group in the board's channel numbering; kNoFirstChannel for MIDI and for
// unknown identifiers.
constexpr ULONG FirstChannelOfGroup(ULONG group)
{
    switch (group) {
    case kGroupMultichannel: return 0;
    case kGroupPair12: return 0;
    case kGroupPair34: return 2;
    case kGroupPair56: return 4;
    case kGroupPair78: return 6;
    case kGroupDigital: return 8;
    case kGroupMonitorMix: return 10;
    default: return kNoFirstChannel;
    }
}

// Name GUIDs of the bridge pins (3B51C4xx-7D2E-4F96-A1C8-52E0B9D4763F). The audio endpoint list
// shows the display names registered for them.
DEFINE_GUID(kPinNameMultichannel, 0x3B51C4E0, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameLine12, 0x3B51C4E1, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameLine34, 0x3B51C4E2, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameLine56, 0x3B51C4E3, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameLine78, 0x3B51C4E4, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameAdat, 0x3B51C4E5, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameSpdif, 0x3B51C4E6, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameMonitor, 0x3B51C4E7, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameAdat2, 0x3B51C4E8, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameAdat3, 0x3B51C4E9, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameAdat4, 0x3B51C4EA, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameAdat5, 0x3B51C4EB, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);
DEFINE_GUID(kPinNameAesEbu, 0x3B51C4FF, 0x7D2E, 0x4F96, 0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F);

constexpr ULONG kFilterReferenceChars = 32;
constexpr ULONG kFilterFriendlyNameChars = 64;

// One filter of a model's table.
struct FILTER_TABLE_ENTRY {
    ULONG Kind;                                   // FilterKind
    ULONG Id;                                     // ChannelGroup
    WCHAR ReferenceString[kFilterReferenceChars];  // zero-terminated
    WCHAR FriendlyName[kFilterFriendlyNameChars];  // zero-terminated
    const GUID* PinName;                          // nullptr for MIDI
    ULONG MinBits;
    ULONG MaxBits;
    ULONG CaptureChannels;
    ULONG RenderChannels;
    ULONG CaptureMinRate;
    ULONG CaptureMaxRate;
    ULONG RenderMinRate;
    ULONG RenderMaxRate;
};

// A model's table: its rows in the order the factories are created.
struct FILTER_TABLE {
    const FILTER_TABLE_ENTRY* Rows;
    ULONG Count;
};

// The filter tables of the thirteen models (the second revisions use their first revision's).
extern const FILTER_TABLE g_TarnFilters;
extern const FILTER_TABLE g_FordFilters;
extern const FILTER_TABLE g_BrookFilters;
extern const FILTER_TABLE g_RillFilters;
extern const FILTER_TABLE g_MereFilters;
extern const FILTER_TABLE g_TdifFilters;
extern const FILTER_TABLE g_QlinkFilters;
extern const FILTER_TABLE g_WeirFilters;
extern const FILTER_TABLE g_FellFilters;
extern const FILTER_TABLE g_LochFilters;
extern const FILTER_TABLE g_MerlinFilters;
extern const FILTER_TABLE g_SakerFilters;
extern const FILTER_TABLE g_KestrelFilters;

}  // namespace kestrel
