// The wave and MIDI filters' own code: Create and Close count open filters on the adapter
// (device stop and removal wait until none is open), and their automation table (component id,
// proposed data format). PASSIVE_LEVEL.
#include <ksmedia.h>

#include "core/adapter.h"
#include "ks/intersection.h"
#include "ks/wave_templates.h"

namespace kestrel {
namespace {

constexpr ULONG kProposedFormatMinProperty = sizeof(KSP_PIN);
constexpr ULONG kProposedFormatMinData = sizeof(KSDATAFORMAT);
static_assert(kProposedFormatMinProperty == 32 && kProposedFormatMinData == 64);

CAdapter* AdapterOf(PKSFILTER filter)
{
    PKSDEVICE device = KsGetDevice(filter);
    return device != nullptr ? static_cast<CAdapter*>(device->Context) : nullptr;
}

NTSTATUS WaveFilterCreate(PKSFILTER filter, PIRP)
{
    if (CAdapter* adapter = AdapterOf(filter))
        adapter->OnFilterOpened();
    return STATUS_SUCCESS;
}

NTSTATUS WaveFilterClose(PKSFILTER filter, PIRP)
{
    if (CAdapter* adapter = AdapterOf(filter))
        adapter->OnFilterClosed();
    return STATUS_SUCCESS;
}

const KSPROPERTY_ITEM kGeneralItems[] = {
    {KSPROPERTY_GENERAL_COMPONENTID, {ComponentIdHandler}, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID), {nullptr},
     nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_ITEM kPinItems[] = {
    {KSPROPERTY_PIN_PROPOSEDATAFORMAT, {nullptr}, kProposedFormatMinProperty, kProposedFormatMinData,
     {ProposeDataFormatHandler}, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kWavePropertySets[] = {
    {&KSPROPSETID_General, 1, kGeneralItems, 0, nullptr},
    {&KSPROPSETID_Pin, 1, kPinItems, 0, nullptr},
};
const KSPROPERTY_SET kMidiPropertySets[] = {
    {&KSPROPSETID_General, 1, kGeneralItems, 0, nullptr},
};

const KSAUTOMATION_TABLE kMidiFilterAutomation = {
    1, sizeof(KSPROPERTY_ITEM), kMidiPropertySets, 0, 0, nullptr, 0, sizeof(KSEVENT_ITEM), nullptr,
};

// The MIDI filter's pins, its synthesizer properties and master clock belong to the MIDI ports
// and are added with them; until then the filter offers its categories, nodes and component id.
DEFINE_GUID(kMidiFilterReference, 0x8E2F6A12, 0xC75D, 0x4B91, 0xA0, 0xE4, 0x3D, 0x9B, 0x27, 0xF1, 0xC6, 0x58);
const GUID kMidiCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER};
const KSNODE_DESCRIPTOR kSynthNodes[] = {{nullptr, &KSNODETYPE_SYNTHESIZER, nullptr},
                                         {nullptr, &KSNODETYPE_SYNTHESIZER, nullptr}};

}  // namespace

const KSFILTER_DISPATCH g_WaveFilterDispatch = {WaveFilterCreate, WaveFilterClose, nullptr, nullptr};

const KSAUTOMATION_TABLE g_WaveFilterAutomation = {
    2, sizeof(KSPROPERTY_ITEM), kWavePropertySets, 0, 0, nullptr, 0, sizeof(KSEVENT_ITEM), nullptr,
};

const KSFILTER_DESCRIPTOR g_MidiFilterDescriptor = {
    &g_WaveFilterDispatch,
    &kMidiFilterAutomation,
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &kMidiFilterReference,
    0, sizeof(KSPIN_DESCRIPTOR_EX), nullptr,
    3, kMidiCategories,
    2, sizeof(KSNODE_DESCRIPTOR), kSynthNodes,
    0, nullptr,
    &g_ComponentId,
};

}  // namespace kestrel
