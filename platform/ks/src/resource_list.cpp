#include "ks/resource_list.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ks {

ResourceList::ResourceList(INTERFACE_TYPE interfaceType, ULONG busNumber)
    : interfaceType_(interfaceType), busNumber_(busNumber) {}

ResourceList& ResourceList::addPort(std::uint64_t start, ULONG length) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    d.Type = CmResourceTypePort;
    d.ShareDisposition = CmResourceShareDeviceExclusive;
    d.Flags = CM_RESOURCE_PORT_IO | CM_RESOURCE_PORT_16_BIT_DECODE;
    d.u.Port.Start.QuadPart = static_cast<LONGLONG>(start);
    d.u.Port.Length = length;
    descriptors_.push_back(d);
    return *this;
}

ResourceList& ResourceList::addMemory(std::uint64_t start, ULONG length) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    d.Type = CmResourceTypeMemory;
    d.ShareDisposition = CmResourceShareDeviceExclusive;
    d.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
    d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(start);
    d.u.Memory.Length = length;
    descriptors_.push_back(d);
    return *this;
}

ResourceList& ResourceList::addInterrupt(ULONG level, ULONG vector, KAFFINITY affinity,
                                         bool latched, bool shared) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
    d.Type = CmResourceTypeInterrupt;
    d.ShareDisposition = shared ? CmResourceShareShared : CmResourceShareDeviceExclusive;
    d.Flags = latched ? CM_RESOURCE_INTERRUPT_LATCHED : CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
    d.u.Interrupt.Level = level;
    d.u.Interrupt.Vector = vector;
    d.u.Interrupt.Affinity = affinity;
    descriptors_.push_back(d);
    return *this;
}

PCM_RESOURCE_LIST ResourceList::get() {
    // The header already holds one partial descriptor.
    const std::size_t extra = descriptors_.empty() ? 0 : descriptors_.size() - 1;
    const std::size_t bytes = sizeof(CM_RESOURCE_LIST) + extra * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
    storage_.assign((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
    auto* list = reinterpret_cast<PCM_RESOURCE_LIST>(storage_.data());
    list->Count = 1;
    CM_FULL_RESOURCE_DESCRIPTOR& full = list->List[0];
    full.InterfaceType = interfaceType_;
    full.BusNumber = busNumber_;
    full.PartialResourceList.Version = 1;
    full.PartialResourceList.Revision = 1;
    full.PartialResourceList.Count = static_cast<ULONG>(descriptors_.size());
    if (!descriptors_.empty()) {
        std::memcpy(full.PartialResourceList.PartialDescriptors, descriptors_.data(),
                    descriptors_.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
    }
    return list;
}

namespace {

void applyToList(ResourceList& list, ResourceFault fault) {
    auto& d = list.descriptors();
    switch (fault) {
    case ResourceFault::None:
    case ResourceFault::NoResourceList:
        break;
    case ResourceFault::TooFewDescriptors:
        if (d.size() > 1) {
            d.erase(d.begin() + 1);
        }
        break;
    case ResourceFault::TwoInterrupts: {
        auto irq = std::find_if(d.begin(), d.end(), [](const auto& x) {
            return x.Type == CmResourceTypeInterrupt;
        });
        if (irq != d.end()) {
            d.push_back(*irq);
        }
        break;
    }
    case ResourceFault::MissingPortBlock: {
        auto port = std::find_if(d.rbegin(), d.rend(), [](const auto& x) {
            return x.Type == CmResourceTypePort;
        });
        if (port != d.rend()) {
            port->Type = CmResourceTypeMemory;
            port->Flags = CM_RESOURCE_MEMORY_READ_WRITE;
        }
        break;
    }
    }
}

}  // namespace

FaultedResources applyFault(const DeviceResources& resources, ResourceFault fault) {
    FaultedResources result{resources, fault != ResourceFault::NoResourceList};
    applyToList(result.resources.raw, fault);
    applyToList(result.resources.translated, fault);
    return result;
}

}  // namespace ks
