#pragma once
// The controller's general-purpose I/O lines as a board sees them.
//
// Each line has a data bit, a write-mask bit (1 = a data write leaves the line alone) and a
// direction bit (1 = output). An output line is driven at its data bit. An input line is driven
// by the board: whatever the function given to setInput returns (low when none is given).
// Reading the data register gives the driven level of every line.
//
// Listeners hear every change of the levels driven by the controller (the output lines' levels;
// input lines count as low), synchronously on the thread that wrote the register, with the clock's
// now() giving the time of the change. A listener must not write GPIO registers itself.
//
// Threading: the register side (writeData, writeMask, writeDirection, reset) takes one caller at
// a time: the controller calls it under its own state lock, so register changes are serialised
// and listeners hear them in order. Everything else may be called from any thread, and nothing
// takes a lock: a register change publishes the data and direction bits together in one atomic
// word, so a reader on another thread sees both as of the same moment. Boards attach chips
// during construction (attaching is safe at any time, but is not meant for a running model).
// Listeners and input functions run on the caller's thread (with the controller's state lock
// held: they must not access its registers).

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/published.h"

namespace sim {

class GpioPins {
public:
    using Listener = std::function<void(std::uint32_t before, std::uint32_t after)>;
    using InputSource = std::function<bool()>;

    explicit GpioPins(unsigned lineCount);

    unsigned lineCount() const { return lineCount_; }
    std::uint32_t lineMask() const { return lineMask_; }

    // Board side.
    bool driven(unsigned line) const;   // level on the line (controller's for outputs)
    bool isOutput(unsigned line) const;
    std::uint32_t drivenLevels() const;  // bit n = level driven by the controller on line n
    void addListener(Listener listener);
    void setInput(unsigned line, InputSource source);

    // Register side (the controller model). Values are bit-per-line, extra bits ignored.
    // writeData changes only the lines whose write-mask bit is 0 and that lie in `lanes`
    // (the register's lines: the Envy24HT splits the lines over two registers).
    void writeData(std::uint32_t value, std::uint32_t lanes);
    void writeMask(std::uint32_t value, std::uint32_t lanes);
    void writeDirection(std::uint32_t value, std::uint32_t lanes);
    std::uint32_t readData() const;  // levels of all lines as read by the controller
    std::uint32_t data() const;      // the data latch
    std::uint32_t mask() const;
    std::uint32_t direction() const;
    void reset();  // all inputs, mask and data 0

    // Count of changes of the driven levels, for tests.
    std::uint64_t changeCount() const;

private:
    // Data latch and direction bits in one word, so one atomic operation changes or reads both.
    struct Pins {
        std::uint32_t data;
        std::uint32_t direction;
    };
    static std::uint64_t pack(Pins pins);
    static Pins unpack(std::uint64_t word);
    Pins pins() const;
    std::uint32_t drivenOf(Pins pins) const;
    // Applies `edit(Pins&)`, publishes the result and tells the listeners if the driven levels
    // changed. Register side only (one caller at a time).
    template <typename Edit>
    void change(Edit&& edit);

    const unsigned lineCount_;
    const std::uint32_t lineMask_;
    std::atomic<std::uint64_t> pins_{0};
    std::atomic<std::uint32_t> mask_{0};
    std::atomic<std::uint64_t> changes_{0};
    Published<std::vector<InputSource>> inputs_;
    Published<std::vector<Listener>> listeners_;
};

}  // namespace sim
