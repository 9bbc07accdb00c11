#include "machine/pci_identity.h"

#include <cstdio>

namespace machine {
namespace {

// The bus-relative part Windows puts before the device and function in a PCI instance ID.
constexpr const char* kParentPrefix = "3&11583659&0&";

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string vendorDevice(const PciIdentity& id) {
    return "PCI\\VEN_" + hex(id.vendorId, 4) + "&DEV_" + hex(id.deviceId, 4);
}

std::string classFull(const PciIdentity& id) { return "CC_" + hex(id.classCode, 6); }
std::string classShort(const PciIdentity& id) { return "CC_" + hex(id.classCode >> 8, 4); }

}  // namespace

PciIdentity readPciIdentity(sim::PciFunction& function) {
    PciIdentity id;
    id.vendorId = static_cast<std::uint16_t>(function.configRead(sim::pci::kVendorId, 2));
    id.deviceId = static_cast<std::uint16_t>(function.configRead(sim::pci::kDeviceId, 2));
    id.subsystem = function.configRead(sim::pci::kSubsystem, 4);
    const std::uint32_t revisionAndClass = function.configRead(sim::pci::kRevisionAndClass, 4);
    id.revision = static_cast<std::uint8_t>(revisionAndClass & 0xFF);
    id.classCode = revisionAndClass >> 8;
    return id;
}

std::vector<std::u16string> hardwareIds(const PciIdentity& id) {
    const std::string base = vendorDevice(id);
    const std::string subsys = base + "&SUBSYS_" + hex(id.subsystem, 8);
    return {
        widen(subsys + "&REV_" + hex(id.revision, 2)),
        widen(subsys),
        widen(base + "&" + classFull(id)),
        widen(base + "&" + classShort(id)),
    };
}

std::vector<std::u16string> compatibleIds(const PciIdentity& id) {
    const std::string base = vendorDevice(id);
    const std::string vendor = "PCI\\VEN_" + hex(id.vendorId, 4);
    return {
        widen(base + "&REV_" + hex(id.revision, 2)),
        widen(base),
        widen(vendor + "&" + classFull(id)),
        widen(vendor + "&" + classShort(id)),
        widen(vendor),
        widen("PCI\\" + classFull(id)),
        widen("PCI\\" + classShort(id)),
    };
}

std::u16string instancePath(const PciIdentity& id, sim::PciLocation location) {
    const unsigned devfn = (location.device << 3) | location.function;
    return hardwareIds(id)[1] + u"\\" + widen(kParentPrefix + hex(devfn, 2));
}

std::string narrow(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

}  // namespace machine
