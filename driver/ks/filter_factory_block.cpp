#include "ks/filter_factory_block.h"

namespace kestrel {
namespace {

bool IsDigitalName(const GUID* name)
{
    return name != nullptr && (IsEqualGUID(*name, kPinNameSpdif) || IsEqualGUID(*name, kPinNameAesEbu));
}

bool IsAdatName(const GUID* name)
{
    return name != nullptr && (IsEqualGUID(*name, kPinNameAdat) || IsEqualGUID(*name, kPinNameAdat2) ||
                               IsEqualGUID(*name, kPinNameAdat3) || IsEqualGUID(*name, kPinNameAdat4) ||
                               IsEqualGUID(*name, kPinNameAdat5));
}

bool IsRenamedBridgeName(const GUID* name)
{
    return name != nullptr &&
           (IsEqualGUID(*name, KSNODETYPE_LINE_CONNECTOR) || IsEqualGUID(*name, KSAUDFNAME_LINE_IN) ||
            IsEqualGUID(*name, KSAUDFNAME_VOLUME_CONTROL) || IsEqualGUID(*name, KSNODETYPE_SPDIF_INTERFACE));
}

}  // namespace

BOOLEAN FillFactoryBlock(FILTER_FACTORY_BLOCK& block, const FILTER_TABLE_ENTRY& row)
{
    block.Id = row.Id;
    if (row.Kind == kFilterMidiPorts) {
        block.Filter = g_MidiFilterDescriptor;
        return TRUE;
    }
    const WAVE_KIND* kind = FindWaveKind(row.Kind);
    if (kind == nullptr)
        return FALSE;

    for (ULONG p = 0; p < kind->PinCount; ++p) {
        const PinRole role = kind->Pins[p];
        KSPIN_DESCRIPTOR_EX& pin = block.Pins[p];
        pin = PinTemplate(role);
        if (pin.AllocatorFraming != nullptr) {
            block.Framing[p] = *pin.AllocatorFraming;
            pin.AllocatorFraming = &block.Framing[p];
        }
        const KSDATARANGE_AUDIO* templates = nullptr;
        const ULONG rangeCount = RangeTemplates(role, &templates);
        if (rangeCount == 0)
            continue;  // bridge pins keep the shared analog range
        const bool capture = role == kPinCapture;
        for (ULONG r = 0; r < rangeCount; ++r) {
            KSDATARANGE_AUDIO& range = block.Ranges[p][r];
            range = templates[r];
            range.MaximumChannels = capture ? row.CaptureChannels : row.RenderChannels;
            if (role == kPinRenderNonPcm) {
                range.MinimumBitsPerSample = 16;
                range.MaximumBitsPerSample = 16;
            } else {
                range.MinimumBitsPerSample = row.MinBits;
                range.MaximumBitsPerSample = row.MaxBits;
            }
            range.MinimumSampleFrequency = capture ? row.CaptureMinRate : row.RenderMinRate;
            range.MaximumSampleFrequency = capture ? row.CaptureMaxRate : row.RenderMaxRate;
            block.RangePointers[p][r] = &range.DataRange;
        }
        pin.PinDescriptor.DataRangesCount = rangeCount;
        pin.PinDescriptor.DataRanges = block.RangePointers[p];
    }

    KSFILTER_DESCRIPTOR& filter = block.Filter;
    filter.Dispatch = &g_WaveFilterDispatch;
    filter.AutomationTable = &g_WaveFilterAutomation;
    filter.Version = KSFILTER_DESCRIPTOR_VERSION;
    filter.Flags = 0;
    filter.ReferenceGuid = &kWaveFilterReference;
    filter.PinDescriptorsCount = kind->PinCount;
    filter.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    filter.PinDescriptors = block.Pins;
    filter.CategoriesCount = kind->CategoryCount;
    filter.Categories = kind->Categories;
    filter.NodeDescriptorsCount = kind->NodeCount;
    filter.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
    filter.NodeDescriptors = kind->Nodes;
    filter.ConnectionsCount = kind->ConnectionCount;
    filter.Connections = kind->Connections;
    filter.ComponentId = &g_ComponentId;
    return TRUE;
}

void ApplyVistaPinNames(FILTER_FACTORY_BLOCK& block, const FILTER_TABLE_ENTRY& row)
{
    if (row.Kind == kFilterMidiPorts || row.PinName == nullptr)
        return;
    for (ULONG p = 0; p < block.Filter.PinDescriptorsCount; ++p) {
        KSPIN_DESCRIPTOR& pin = block.Pins[p].PinDescriptor;
        if (pin.Communication != KSPIN_COMMUNICATION_NONE || !IsRenamedBridgeName(pin.Name))
            continue;
        pin.Name = row.PinName;
        const bool output = pin.DataFlow != KSPIN_DATAFLOW_IN;
        if (IsDigitalName(row.PinName)) {
            if (output)
                pin.Category = &KSNODETYPE_SPDIF_INTERFACE;
        } else if (IsAdatName(row.PinName)) {
            if (output)
                pin.Category = &KSNODETYPE_DIGITAL_AUDIO_INTERFACE;
        } else {
            pin.Category = &KSNODETYPE_LINE_CONNECTOR;
        }
    }
}

}  // namespace kestrel
