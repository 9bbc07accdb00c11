#include "machine/bios.h"

namespace machine {
namespace {

constexpr ULONG kFirstDeviceVector = 0x30;
constexpr unsigned kVectorsPerIrql = 16;

}  // namespace

std::optional<sim::Port> PortAllocator::allocate(std::uint32_t size) {
    if (size == 0 || (size & (size - 1)) != 0) {
        return std::nullopt;
    }
    const std::uint32_t base = (next_ + size - 1) & ~(size - 1);
    if (base + size > kWindowEnd) {
        return std::nullopt;
    }
    next_ = base + size;
    return static_cast<sim::Port>(base);
}

unsigned routeInterruptPin(sim::PciLocation location, std::uint8_t pin) {
    return kFirstPciIrq + (location.device + pin - 1) % kPciIrqCount;
}

ULONG vectorForIrq(unsigned irq) { return kFirstDeviceVector + irq; }

KIRQL irqlForVector(ULONG vector) { return static_cast<KIRQL>(vector / kVectorsPerIrql); }

}  // namespace machine
