#pragma once
// Templates of the wave filters: the pin descriptors of each pin role, the data ranges they
// start from, the allocator framing, and per filter kind the pin roles, categories, nodes and
// connections. CreateFilterFactories copies them into a factory block and fills the limits of
// the row (filter_factory_block.cpp). All of it is constant data.

#include <ntddk.h>
#include <ks.h>
#include <ksmedia.h>

#include "board/filter_tables.h"

namespace kestrel {

// The pins a wave filter may carry, in the order of the kinds' pin tables.
enum PinRole : ULONG {
    kPinRender = 0,        // PCM render (sink, data flow in)
    kPinRenderNonPcm = 1,  // AC-3 and WMA over S/PDIF
    kPinCapture = 2,
    kPinOutputBridge = 3,
    kPinInputBridge = 4,
};
constexpr ULONG kMaxWavePins = 5;
constexpr ULONG kPcmRangeCount = 2;     // WAVEFORMATEX and DSOUND specifiers
constexpr ULONG kNonPcmRangeCount = 4;  // AC-3 and WMA, each with both specifiers
constexpr ULONG kMaxRangesPerPin = kNonPcmRangeCount;

struct WAVE_KIND {
    ULONG Kind;  // FilterKind
    ULONG PinCount;
    PinRole Pins[kMaxWavePins];
    ULONG CategoryCount;
    const GUID* Categories;
    ULONG NodeCount;
    const KSNODE_DESCRIPTOR* Nodes;
    ULONG ConnectionCount;
    const KSTOPOLOGY_CONNECTION* Connections;
};

// The kind table of a FilterKind; nullptr for kinds that are not wave kinds (MIDI).
const WAVE_KIND* FindWaveKind(ULONG kind);

// The pin descriptor template of a role: ranges point at the templates below until the block
// points them at its own copies.
const KSPIN_DESCRIPTOR_EX& PinTemplate(PinRole role);
// The range templates of a streaming role (PCM for render and capture, the four non-PCM ones for
// the second render pin). Limits are filled in from the row.
ULONG RangeTemplates(PinRole role, const KSDATARANGE_AUDIO** ranges);
bool IsStreamingRole(PinRole role);

// The analog range of every bridge pin (also the control filter's).
extern const KSDATARANGE g_BridgeRange;
extern const PKSDATARANGE g_BridgeRanges[1];
extern const KSPIN_INTERFACE g_StandardInterfaces[2];
extern const KSPIN_MEDIUM g_StandardMedium;
extern const KSCOMPONENTID g_ComponentId;
extern const KSALLOCATOR_FRAMING_EX g_StreamFraming;

// Filter-level pieces shared by every wave filter: the reference GUID, dispatch and automation.
DEFINE_GUID(kWaveFilterReference, 0x8E2F6A13, 0xC75D, 0x4B91, 0xA0, 0xE4, 0x3D, 0x9B, 0x27, 0xF1, 0xC6, 0x58);
extern const KSFILTER_DISPATCH g_WaveFilterDispatch;
extern const KSAUTOMATION_TABLE g_WaveFilterAutomation;
// The MIDI filter, copied unchanged for a MidiPorts row.
extern const KSFILTER_DESCRIPTOR g_MidiFilterDescriptor;

constexpr ULONG kComponentVersion = 0x0005000A;
constexpr ULONG kComponentRevision = 5078;
constexpr ULONG kStreamFrameBytes = 8192;
constexpr ULONG kStreamFrames = 2;

}  // namespace kestrel
