#pragma once
// A board on its own: clock, memory, port space with the controller's blocks mapped, and a
// line driver that sets GPIO lines through the controller's registers the way a driver does
// (one register write per change, from a shadow of the data register).

#include <cstdint>
#include <memory>

#include "sim/boards/board.h"
#include "sim/clock.h"
#include "sim/io_space.h"
#include "sim/physical_memory.h"

namespace sim::boards::test {

inline constexpr Port kControlBase = 0xE000;
inline constexpr Port kMultiTrackBase = 0xE400;
inline constexpr Nanos kMicro = kNanosPerMicro;

class BoardRig {
public:
    explicit BoardRig(BoardModel model, BoardOptions options = {})
        : memory(clock, 16ull << 20), io(clock),
          board(makeBoard(model, clock, memory, options)) {
        board->controller().assignPorts(io, {kControlBase, 0xE100, 0xE200, kMultiTrackBase});
        ht = board->profile().controller == ControllerKind::Envy24Ht;
    }

    // Direction and data of every line at once, as the EEPROM set-up does; the write mask is
    // opened for all lines.
    void setupGpio(std::uint32_t direction, std::uint32_t data) {
        if (ht) {
            writeCcs(0x18, direction, 4);
            writeCcs(0x16, 0, 2);
            writeCcs(0x1F, 0, 1);
        } else {
            indexed(0x21, 0);
            indexed(0x22, static_cast<std::uint8_t>(direction));
        }
        write(data);
    }

    void write(std::uint32_t value) {
        shadow = value;
        if (ht) {
            writeCcs(0x14, value & 0xFFFF, 2);
            writeCcs(0x1E, value >> 16, 1);
        } else {
            indexed(0x20, static_cast<std::uint8_t>(value));
        }
    }
    void set(unsigned line, bool high) {
        write(high ? shadow | (1u << line) : shadow & ~(1u << line));
    }
    bool get(unsigned line) {
        const std::uint32_t value = ht ? readCcs(0x14, 2) | readCcs(0x1E, 1) << 16 : readIndexed(0x20);
        return (value >> line) & 1u;
    }
    void wait(Nanos ns) { clock.advanceBy(ns); }

    // The serial primitives, most significant bit first.
    // Clock on line 1, data on line 3, 1 us between steps.
    void clock1Byte(std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            set(1, false);
            wait(kMicro);
            set(3, (byte >> bit) & 1u);
            wait(kMicro);
            set(1, true);
            wait(kMicro);
        }
    }
    // Clock on line 5, data on line 4.
    void clock5Byte(std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            set(5, false);
            set(4, (byte >> bit) & 1u);
            wait(kMicro);
            set(5, true);
            wait(kMicro);
        }
    }
    // Eight bits clocked in from line 2 on clock line 1.
    std::uint8_t clock1Read() {
        std::uint8_t value = 0;
        for (int bit = 7; bit >= 0; --bit) {
            set(1, false);
            wait(kMicro);
            value = static_cast<std::uint8_t>(value << 1 | (get(2) ? 1u : 0u));
            wait(kMicro);
            set(1, true);
            wait(kMicro);
        }
        return value;
    }

    // Expander latch of Orvik TDIF / Q-LINK: clock line 0, data line 3, latch line 4.
    void writeExpander(std::uint8_t value) {
        set(4, false);
        set(0, false);
        for (int bit = 7; bit >= 0; --bit) {
            set(3, (value >> bit) & 1u);
            wait(kMicro);
            set(0, true);
            wait(kMicro);
            set(0, false);
            wait(kMicro);
        }
        set(4, true);
        wait(kMicro);
        set(4, false);
    }

    // A transceiver register write with the chip selected by `select` (true) and released.
    template <typename Select>
    void writeTransceiver(Select select, std::uint8_t reg, std::uint8_t value) {
        select(true);
        wait(kMicro);
        clock1Byte(0x20);
        clock1Byte(reg);
        clock1Byte(value);
        select(false);
        wait(kMicro);
    }
    // Kestrel, Mere, Weir, second revisions: the transceiver is selected by line 4 low.
    void writeTransceiver(std::uint8_t reg, std::uint8_t value) {
        writeTransceiver([this](bool on) { set(4, !on); }, reg, value);
    }

    std::uint32_t readCcs(std::uint16_t offset, unsigned width = 1) {
        return io.read(static_cast<Port>(kControlBase + offset), width);
    }
    void writeCcs(std::uint16_t offset, std::uint32_t value, unsigned width = 1) {
        io.write(static_cast<Port>(kControlBase + offset), value, width);
    }
    void writeMt(std::uint16_t offset, std::uint32_t value, unsigned width = 1) {
        io.write(static_cast<Port>(kMultiTrackBase + offset), value, width);
    }

    Clock clock;
    PhysicalMemory memory;
    IoSpace io;
    std::unique_ptr<Board> board;
    bool ht = false;
    std::uint32_t shadow = 0;

private:
    void indexed(std::uint8_t index, std::uint8_t value) {
        if (currentIndex != index) {
            writeCcs(0x03, index);
            currentIndex = index;
        }
        writeCcs(0x04, value);
    }
    std::uint32_t readIndexed(std::uint8_t index) {
        if (currentIndex != index) {
            writeCcs(0x03, index);
            currentIndex = index;
        }
        return readCcs(0x04);
    }
    int currentIndex = -1;
};

}  // namespace sim::boards::test
