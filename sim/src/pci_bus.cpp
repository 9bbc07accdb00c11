// Host bridge: configuration mechanism 1 and the bus driver's configuration requests.
#include "sim/pci_bus.h"

namespace sim {
namespace {
constexpr unsigned kMaxDevice = 31;
constexpr unsigned kMaxFunction = 7;
constexpr std::uint16_t kAddressOffset = 0;  // 0xCF8 relative to the mapped base
constexpr std::uint16_t kDataOffset = 4;     // 0xCFC
}  // namespace

bool PciBus::attach(PciLocation where, PciFunction& function) {
    if (where.device > kMaxDevice || where.function > kMaxFunction) return false;
    std::lock_guard lock(mutex_);
    // emplace keeps an existing entry, so attaching to an occupied location returns false. Only a
    // pointer is stored: the function must stay alive until it is detached.
    return functions_.emplace(where, &function).second;
}

void PciBus::detach(PciLocation where) {
    std::lock_guard lock(mutex_);
    functions_.erase(where);
}

// The lock ends with this call, so configRead and configWrite call the function without holding
// the bus mutex.
PciFunction* PciBus::find(PciLocation where) const {
    std::lock_guard lock(mutex_);
    const auto found = functions_.find(where);
    return found == functions_.end() ? nullptr : found->second;
}

std::vector<PciLocation> PciBus::locations() const {
    std::lock_guard lock(mutex_);
    std::vector<PciLocation> result;
    for (const auto& entry : functions_) result.push_back(entry.first);
    return result;
}

std::uint32_t PciBus::configRead(PciLocation where, unsigned offset, unsigned width) const {
    PciFunction* function = find(where);
    // All ones is what a PCI configuration read returns when no device answers; a read running
    // past the end of the space gets the same.
    if (function == nullptr || offset + width > ConfigSpace::kSize) return allOnes(width);
    return function->configRead(offset, width);
}

void PciBus::configWrite(PciLocation where, unsigned offset, std::uint32_t value, unsigned width) {
    PciFunction* function = find(where);
    if (function == nullptr || offset + width > ConfigSpace::kSize) return;
    function->configWrite(offset, value, width);
}

std::uint32_t PciBus::addressRegister() const {
    std::lock_guard lock(mutex_);
    return address_;
}

std::optional<std::pair<PciLocation, unsigned>> PciBus::decodedAddress() const {
    const std::uint32_t address = addressRegister();
    if ((address & pci::kConfigEnable) == 0) return std::nullopt;
    // 0x80011A10 decodes to bus 1, device 3, function 2, register 0x10; the cast to eight bits
    // strips the enable bit from the bus number.
    PciLocation where{static_cast<std::uint8_t>(address >> 16),
                      static_cast<std::uint8_t>((address >> 11) & kMaxDevice),
                      static_cast<std::uint8_t>((address >> 8) & kMaxFunction)};
    return std::make_pair(where, static_cast<unsigned>(address & 0xFC));
}

// The address register answers only to a full 4-byte access. The data window takes narrower ones,
// their position being added to the register: with register 0x10 selected, two bytes at offset 6
// read configuration offset 0x12.
std::uint32_t PciBus::portRead(std::uint16_t offset, unsigned width) {
    if (offset == kAddressOffset && width == 4) return addressRegister();
    if (offset >= kDataOffset && offset + width <= kDataOffset + 4) {
        const auto decoded = decodedAddress();
        if (!decoded) return allOnes(width);
        return configRead(decoded->first, decoded->second + (offset - kDataOffset), width);
    }
    return allOnes(width);
}

void PciBus::portWrite(std::uint16_t offset, std::uint32_t value, unsigned width) {
    if (offset == kAddressOffset && width == 4) {
        // Locked only for this branch; the data path takes the mutex itself in addressRegister and
        // find.
        std::lock_guard lock(mutex_);
        address_ = value & 0x80FFFFFCu;  // reserved bits 24-30 and the low two bits read 0
        return;
    }
    if (offset >= kDataOffset && offset + width <= kDataOffset + 4) {
        const auto decoded = decodedAddress();
        // With the enable bit clear, the write is dropped.
        if (!decoded) return;
        configWrite(decoded->first, decoded->second + (offset - kDataOffset), value, width);
    }
}

}  // namespace sim
