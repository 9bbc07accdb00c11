#pragma once
// What the PC's firmware does for PCI functions before the operating system runs: it assigns
// I/O port ranges to the BARs and routes each interrupt pin to an IRQ line. The HAL's
// translation of those IRQs to interrupt vectors and device IRQLs lives here too, so the raw
// and translated resource lists agree.

#include <ntddk.h>

#include <cstdint>
#include <optional>

#include "sim/io_space.h"
#include "sim/pci_bus.h"

namespace machine {

// Hands out naturally aligned port ranges from the PCI I/O window, lowest first.
class PortAllocator {
public:
    static constexpr sim::Port kWindowStart = 0xC000;
    static constexpr std::uint32_t kWindowEnd = 0x10000;  // one past the last port

    // nullopt when the window is full or `size` is not a power of two.
    std::optional<sim::Port> allocate(std::uint32_t size);

private:
    std::uint32_t next_ = kWindowStart;
};

// The PIRQ routing of the board's slots: pin A of device d goes to IRQ 16 + (d + pin - 1) % 4,
// so boards share lines once there are more than four.
inline constexpr unsigned kFirstPciIrq = 16;
inline constexpr unsigned kPciIrqCount = 4;
unsigned routeInterruptPin(sim::PciLocation location, std::uint8_t pin);

// HAL translation: vector 0x30 + IRQ, device IRQL vector / 16 (as the APIC HAL does).
ULONG vectorForIrq(unsigned irq);
KIRQL irqlForVector(ULONG vector);

}  // namespace machine
