// GPIO lines of the controller.
#include "sim/gpio.h"

#include <stdexcept>

namespace sim {

// The mask has one bit per existing line, so 24 lines give 0xFFFFFF. A count of 32 needs its own
// case because shifting a 32-bit value by 32 is undefined.
GpioPins::GpioPins(unsigned lineCount)
    : lineCount_(lineCount), lineMask_(lineCount >= 32 ? 0xFFFFFFFFu : (1u << lineCount) - 1u),
      inputs_(std::vector<InputSource>(lineCount)), listeners_({}) {
    if (lineCount == 0 || lineCount > 32) throw std::invalid_argument("GPIO line count");
}

// Direction and data share one 64-bit word so that a single atomic load sees a matching pair.
// Direction 0x3 with data 0x1 packs to 0x0000000300000001.
std::uint64_t GpioPins::pack(Pins pins) {
    return std::uint64_t{pins.direction} << 32 | pins.data;
}

GpioPins::Pins GpioPins::unpack(std::uint64_t word) {
    return Pins{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)};
}

GpioPins::Pins GpioPins::pins() const { return unpack(pins_.load(std::memory_order_acquire)); }

// A line set as input contributes 0 here whatever its data bit says; its outside level is added
// only by readData() and driven().
std::uint32_t GpioPins::drivenOf(Pins pins) const {
    return pins.data & pins.direction & lineMask();
}

// An output line reports its own data bit and an input line asks its source. An input with no
// source reads low, and so does a line number out of range, whereas setInput() throws for that.
bool GpioPins::driven(unsigned line) const {
    if (line >= lineCount_) return false;
    const Pins now = pins();
    if ((now.direction >> line) & 1u) return (now.data >> line) & 1u;
    const InputSource& source = inputs_.current()[line];
    return source ? source() : false;
}

bool GpioPins::isOutput(unsigned line) const {
    return line < lineCount_ && ((pins().direction >> line) & 1u) != 0;
}

std::uint32_t GpioPins::drivenLevels() const { return drivenOf(pins()); }

void GpioPins::addListener(Listener listener) {
    listeners_.update([&](std::vector<Listener>& listeners) {
        listeners.push_back(std::move(listener));
    });
}

void GpioPins::setInput(unsigned line, InputSource source) {
    if (line >= lineCount_) throw std::out_of_range("no such GPIO line");
    inputs_.update([&](std::vector<InputSource>& inputs) { inputs[line] = std::move(source); });
}

template <typename Edit>
void GpioPins::change(Edit&& edit) {
    // Register-side callers are serialised, so a plain store publishes the change: no
    // read-modify-write is needed on this path, which every GPIO register write takes.
    const Pins before = pins();
    Pins after = before;
    edit(after);
    // The new state is published before the listeners run, so a listener that reads the pins back
    // sees the change it is being told about.
    pins_.store(pack(after), std::memory_order_release);
    const std::uint32_t drivenBefore = drivenOf(before);
    const std::uint32_t drivenAfter = drivenOf(after);
    // A data bit written to an input line is kept but announced to nobody. It comes out later:
    // with data 1 stored, switching the line to output moves its driven level from 0 to 1 and
    // calls the listeners then.
    if (drivenBefore == drivenAfter) return;
    changes_.store(changes_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    for (const Listener& listener : listeners_.current()) listener(drivenBefore, drivenAfter);
}

void GpioPins::writeData(std::uint32_t value, std::uint32_t lanes) {
    // A set mask bit protects its line. With lanes 0xFFFF and mask 0x000F, written is 0xFFF0, so
    // writing 0x1234 over data 0 leaves 0x1230.
    const std::uint32_t written = lanes & ~mask_.load(std::memory_order_acquire) & lineMask();
    change([&](Pins& pins) { pins.data = (pins.data & ~written) | (value & written); });
}

void GpioPins::writeMask(std::uint32_t value, std::uint32_t lanes) {
    lanes &= lineMask();
    const std::uint32_t mask = mask_.load(std::memory_order_relaxed);
    mask_.store((mask & ~lanes) | (value & lanes), std::memory_order_release);
}

void GpioPins::writeDirection(std::uint32_t value, std::uint32_t lanes) {
    lanes &= lineMask();
    change([&](Pins& pins) { pins.direction = (pins.direction & ~lanes) | (value & lanes); });
}

std::uint32_t GpioPins::readData() const {
    const Pins now = pins();
    std::uint32_t levels = drivenOf(now);
    const std::vector<InputSource>& inputs = inputs_.current();
    for (unsigned line = 0; line < lineCount_; ++line) {
        const InputSource& source = inputs[line];
        // The source is called only for input lines, so an output reads back the level it drives
        // even if a source is attached to it.
        if (((now.direction >> line) & 1u) == 0 && source && source()) levels |= 1u << line;
    }
    return levels;
}

std::uint32_t GpioPins::data() const { return pins().data; }

std::uint32_t GpioPins::mask() const { return mask_.load(std::memory_order_acquire); }

std::uint32_t GpioPins::direction() const { return pins().direction; }

void GpioPins::reset() {
    mask_.store(0, std::memory_order_release);
    // Going through change() means that listeners hear of outputs that drop when every line turns
    // back into an input.
    change([](Pins& pins) { pins = Pins{0, 0}; });
}

std::uint64_t GpioPins::changeCount() const { return changes_.load(std::memory_order_relaxed); }

}  // namespace sim
