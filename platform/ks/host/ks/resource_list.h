#pragma once
// Hardware resource lists for device start, as the PnP manager hands them to a driver: a raw
// list (bus-relative, as the BIOS assigned) and a translated list (what the driver uses; the
// interrupt carries the HAL's vector and IRQL). Host side: used by the machine and tests.

#include <ntddk.h>

#include <cstdint>
#include <vector>

namespace ks {

// One CM_RESOURCE_LIST with a single full descriptor, built descriptor by descriptor.
class ResourceList {
public:
    ResourceList() = default;
    explicit ResourceList(INTERFACE_TYPE interfaceType, ULONG busNumber = 0);

    ResourceList& addPort(std::uint64_t start, ULONG length);
    ResourceList& addMemory(std::uint64_t start, ULONG length);
    // `latched` false gives a level-sensitive interrupt; `shared` sets the share disposition.
    ResourceList& addInterrupt(ULONG level, ULONG vector, KAFFINITY affinity, bool latched,
                               bool shared);

    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& descriptors() { return descriptors_; }
    const std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR>& descriptors() const { return descriptors_; }

    // The list laid out as Windows lays it out (partial descriptors following the header).
    // Valid until the list changes or is destroyed.
    PCM_RESOURCE_LIST get();

private:
    INTERFACE_TYPE interfaceType_ = PCIBus;
    ULONG busNumber_ = 0;
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors_;
    std::vector<std::uint64_t> storage_;  // 8-byte aligned backing of get()
};

struct DeviceResources {
    ResourceList raw;
    ResourceList translated;
};

// Faulty resource lists the PnP manager can hand to a driver on request. Each one breaks exactly
// one rule a driver checks, applied the same way to the raw and the translated list.
enum class ResourceFault {
    None,
    // Start arrives without any resource list (both pointers NULL).
    NoResourceList,
    // The second descriptor is dropped (the boards' first unused port block), so only the
    // descriptor count is short.
    TooFewDescriptors,
    // A second interrupt descriptor, a copy of the first, is appended.
    TwoInterrupts,
    // The last port range (the boards' multi-track block) becomes a memory range of the same
    // start and length: the count is unchanged, the port block is missing.
    MissingPortBlock,
};

// The resources with `fault` applied; `present` is false for NoResourceList.
struct FaultedResources {
    DeviceResources resources;
    bool present = true;
};
FaultedResources applyFault(const DeviceResources& resources, ResourceFault fault);

}  // namespace ks
