// GPIO lines of the controller.
#include "sim/gpio.h"

#include <stdexcept>

namespace sim {

GpioPins::GpioPins(unsigned lineCount) : lineCount_(lineCount), inputs_(lineCount) {
    if (lineCount == 0 || lineCount > 32) throw std::invalid_argument("GPIO line count");
}

std::uint32_t GpioPins::lineMask() const {
    return lineCount_ >= 32 ? 0xFFFFFFFFu : (1u << lineCount_) - 1u;
}

std::uint32_t GpioPins::drivenLocked() const { return data_ & direction_ & lineMask(); }

bool GpioPins::driven(unsigned line) const {
    InputSource source;
    {
        std::lock_guard lock(mutex_);
        if (line >= lineCount_) return false;
        if ((direction_ >> line) & 1u) return (data_ >> line) & 1u;
        source = inputs_[line];
    }
    return source ? source() : false;
}

bool GpioPins::isOutput(unsigned line) const {
    std::lock_guard lock(mutex_);
    return line < lineCount_ && ((direction_ >> line) & 1u) != 0;
}

std::uint32_t GpioPins::drivenLevels() const {
    std::lock_guard lock(mutex_);
    return drivenLocked();
}

void GpioPins::addListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void GpioPins::setInput(unsigned line, InputSource source) {
    std::lock_guard lock(mutex_);
    if (line >= lineCount_) throw std::out_of_range("no such GPIO line");
    inputs_[line] = std::move(source);
}

template <typename Change>
void GpioPins::change(Change&& apply) {
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        before = drivenLocked();
        apply();
        after = drivenLocked();
        if (before == after) return;
        ++changes_;
        listeners = listeners_;
    }
    for (const Listener& listener : listeners) listener(before, after);
}

void GpioPins::writeData(std::uint32_t value, std::uint32_t lanes) {
    change([&] {
        const std::uint32_t written = lanes & ~mask_ & lineMask();
        data_ = (data_ & ~written) | (value & written);
    });
}

void GpioPins::writeMask(std::uint32_t value, std::uint32_t lanes) {
    std::lock_guard lock(mutex_);
    lanes &= lineMask();
    mask_ = (mask_ & ~lanes) | (value & lanes);
}

void GpioPins::writeDirection(std::uint32_t value, std::uint32_t lanes) {
    change([&] {
        lanes &= lineMask();
        direction_ = (direction_ & ~lanes) | (value & lanes);
    });
}

std::uint32_t GpioPins::readData() const {
    std::uint32_t levels = 0;
    std::uint32_t direction = 0;
    std::vector<InputSource> inputs;
    {
        std::lock_guard lock(mutex_);
        levels = drivenLocked();
        direction = direction_;
        inputs = inputs_;
    }
    for (unsigned line = 0; line < lineCount_; ++line) {
        if (((direction >> line) & 1u) == 0 && inputs[line] && inputs[line]()) levels |= 1u << line;
    }
    return levels;
}

std::uint32_t GpioPins::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::uint32_t GpioPins::mask() const {
    std::lock_guard lock(mutex_);
    return mask_;
}

std::uint32_t GpioPins::direction() const {
    std::lock_guard lock(mutex_);
    return direction_;
}

void GpioPins::reset() {
    change([&] {
        data_ = 0;
        mask_ = 0;
        direction_ = 0;
    });
}

std::uint64_t GpioPins::changeCount() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

}  // namespace sim
