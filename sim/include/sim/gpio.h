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
// Threading: the controller calls the register side under its own state lock, so register
// changes are serialised and listeners hear them in order. Boards attach chips during
// construction. All members are thread-safe; listeners and input functions run with no GPIO
// lock held (but with the controller's state lock held: they must not access its registers).

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace sim {

class GpioPins {
public:
    using Listener = std::function<void(std::uint32_t before, std::uint32_t after)>;
    using InputSource = std::function<bool()>;

    explicit GpioPins(unsigned lineCount);

    unsigned lineCount() const { return lineCount_; }
    std::uint32_t lineMask() const;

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
    std::uint32_t drivenLocked() const;
    // Applies a register change and tells the listeners if the driven levels changed.
    template <typename Change>
    void change(Change&& apply);

    const unsigned lineCount_;
    mutable std::mutex mutex_;
    std::uint32_t data_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t direction_ = 0;
    std::vector<InputSource> inputs_;
    std::vector<Listener> listeners_;
    std::uint64_t changes_ = 0;
};

}  // namespace sim
