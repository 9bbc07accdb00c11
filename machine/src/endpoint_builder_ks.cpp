// The endpoint builder stand-in's look at a device's KS filters: one endpoint per streaming
// audio pin.
#include "machine/endpoint_builder.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstdio>

namespace machine {
namespace {

constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;
constexpr std::uint16_t kDefaultBits = 16;
constexpr std::uint32_t kDefaultRate = 44100;
constexpr ULONG kDefaultChannels = 2;

// A stable endpoint name from the filter's interface and the pin, so a restart finds it again.
std::string endpointName(EndpointFlow flow, PUNICODE_STRING link, ULONG pin) {
    std::uint32_t hash = kFnvOffset;
    if (link != nullptr) {
        for (USHORT i = 0; i < link->Length / sizeof(WCHAR); ++i) hash = (hash ^ link->Buffer[i]) * kFnvPrime;
    }
    hash = (hash ^ pin) * kFnvPrime;
    char name[64];
    std::snprintf(name, sizeof name, "{0.0.%u.00000000}.{%08x-0000-4000-8000-%012x}",
                  flow == EndpointFlow::Render ? 0u : 1u, hash, pin);
    return name;
}

// The pin's first audio data range, or nullptr for a pin without one (MIDI, bridges).
const KSDATARANGE* audioRange(const KSPIN_DESCRIPTOR& pin) {
    for (ULONG r = 0; r < pin.DataRangesCount; ++r) {
        const KSDATARANGE* range = pin.DataRanges[r];
        if (range != nullptr && IsEqualGUID(range->MajorFormat, KSDATAFORMAT_TYPE_AUDIO)) return range;
    }
    return nullptr;
}

}  // namespace

std::vector<std::pair<EndpointFlow, std::string>> EndpointBuilder::addEndpointsOf(_KSDEVICE* device,
                                                                                  const std::string& deviceName) {
    std::vector<std::pair<EndpointFlow, std::string>> endpoints;
    if (device == nullptr) return endpoints;
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        const KSFILTER_DESCRIPTOR* filter = factory->FilterDescriptor;
        if (filter == nullptr || filter->PinDescriptors == nullptr) continue;
        PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
        for (ULONG p = 0; p < filter->PinDescriptorsCount; ++p) {
            const KSPIN_DESCRIPTOR& pin = filter->PinDescriptors[p].PinDescriptor;
            const KSDATARANGE* range = audioRange(pin);
            if (pin.Communication != KSPIN_COMMUNICATION_SINK || range == nullptr) continue;
            const EndpointFlow flow = pin.DataFlow == KSPIN_DATAFLOW_IN ? EndpointFlow::Render : EndpointFlow::Capture;
            const std::string name = endpointName(flow, link, p);
            ULONG channels = kDefaultChannels;
            if (range->FormatSize >= sizeof(KSDATARANGE_AUDIO))
                channels = reinterpret_cast<const KSDATARANGE_AUDIO*>(range)->MaximumChannels;
            registry::KeyRef existing;
            if (store_.openKey(registry::Root::LocalMachine, propertiesPath(flow, name), existing) !=
                    registry::Status::Success &&
                !writeEndpoint(flow, name, deviceName,
                               EndpointFormat::pcm(static_cast<std::uint16_t>(channels), kDefaultRate, kDefaultBits,
                                                   kDefaultBits)))
                continue;
            endpoints.emplace_back(flow, name);
        }
    }
    return endpoints;
}

}  // namespace machine
