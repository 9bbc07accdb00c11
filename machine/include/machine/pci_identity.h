#pragma once
// A PCI function's identity as the Windows PCI bus driver reports it: hardware IDs,
// compatible IDs and the device instance path, built from its configuration space.

#include <cstdint>
#include <string>
#include <vector>

#include "sim/pci_bus.h"

namespace machine {

struct PciIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    std::uint32_t subsystem = 0;  // config 0x2C: subsystem id high, subsystem vendor low
    std::uint8_t revision = 0;
    std::uint32_t classCode = 0;  // base class, subclass, programming interface (24 bits)
};

PciIdentity readPciIdentity(sim::PciFunction& function);

// Most specific first: "PCI\VEN_1412&DEV_1712&SUBSYS_5B2C1412&REV_01", then without the
// revision, then with the class code "CC_040100" and "CC_0401" instead of the subsystem.
std::vector<std::u16string> hardwareIds(const PciIdentity& id);
std::vector<std::u16string> compatibleIds(const PciIdentity& id);
// "<second hardware ID>\3&11583659&0&<device*8+function as two hex digits>": the same for the
// same board in the same slot, so settings stored under it persist across runs.
std::u16string instancePath(const PciIdentity& id, sim::PciLocation location);

std::string narrow(const std::u16string& text);

}  // namespace machine
