#pragma once
// A small machine for the controller tests: clock, memory, port space with the controller's
// blocks mapped, and its interrupt line. Port accesses cost no bus time unless a test sets it,
// so register accesses do not move the clock under a timing test.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/clock.h"
#include "sim/envy24.h"
#include "sim/envy24ht.h"
#include "sim/interrupts.h"
#include "sim/io_space.h"
#include "sim/physical_memory.h"

namespace sim::test {

inline constexpr Port kControlBase = 0xE000;
inline constexpr Port kUnused1Base = 0xE100;
inline constexpr Port kUnused2Base = 0xE200;
inline constexpr Port kMultiTrackBase = 0xE400;
inline constexpr unsigned kIrq = 11;
inline constexpr std::uint32_t kKestrelSubsystem = 0x5B2C1412;
inline constexpr std::uint32_t kLochSubsystem = 0x7E411412;

template <typename Controller>
struct Rig {
    template <typename... Extra>
    explicit Rig(SerialEeprom eeprom = SerialEeprom::absent(), Extra&&... extra)
        : memory(clock, 512ull << 20), io(clock),
          controller(clock, memory,
                     std::is_same_v<Controller, Envy24HtController> ? kLochSubsystem
                                                                    : kKestrelSubsystem,
                     std::move(eeprom), std::forward<Extra>(extra)...) {
        io.setCycleTime(0);
        controller.assignPorts(io, {kControlBase, kUnused1Base, kUnused2Base, kMultiTrackBase});
        controller.connectInterrupt(interrupts.line(kIrq));
    }

    std::uint32_t ccs(std::uint16_t offset, unsigned width = 1) {
        return io.read(static_cast<Port>(kControlBase + offset), width);
    }
    void writeCcs(std::uint16_t offset, std::uint32_t value, unsigned width = 1) {
        io.write(static_cast<Port>(kControlBase + offset), value, width);
    }
    std::uint32_t mt(std::uint16_t offset, unsigned width = 1) {
        return io.read(static_cast<Port>(kMultiTrackBase + offset), width);
    }
    void writeMt(std::uint16_t offset, std::uint32_t value, unsigned width = 1) {
        io.write(static_cast<Port>(kMultiTrackBase + offset), value, width);
    }
    bool line() { return interrupts.line(kIrq).level(); }

    Clock clock;
    PhysicalMemory memory;
    IoSpace io;
    InterruptController interrupts;
    Controller controller;
};

}  // namespace sim::test
