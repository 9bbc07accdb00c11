// Level-sensitive, shareable interrupt lines.
#include "sim/interrupts.h"

#include <stdexcept>

namespace sim {

// Assertions are kept as a set of sources, not a count. A source that asserts twice still needs
// one deassert, and the line stays high until the last source lets go.
void InterruptLine::assert_(const void* source) {
    if (drive(source, true)) announce();
}

void InterruptLine::deassert(const void* source) {
    if (drive(source, false)) announce();
}

// Returns true only when the level of the whole line flips. A second source joining a line that is
// already high neither counts as a rise nor triggers an announcement.
bool InterruptLine::drive(const void* source, bool high) {
    std::lock_guard lock(mutex_);
    const bool wasHigh = !asserting_.empty();
    if (high) {
        asserting_.insert(source);
    } else {
        asserting_.erase(source);
    }
    const bool isHigh = !asserting_.empty();
    if (isHigh && !wasHigh) ++rises_;
    return isHigh != wasHigh;
}

bool InterruptLine::level() const {
    std::lock_guard lock(mutex_);
    return !asserting_.empty();
}

std::uint64_t InterruptLine::riseCount() const {
    std::lock_guard lock(mutex_);
    return rises_;
}

InterruptLine::ListenerId InterruptLine::onChange(Listener listener) {
    std::lock_guard lock(mutex_);
    const ListenerId id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void InterruptLine::removeListener(ListenerId id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

// Listeners are copied under the lock and called without it, because level() takes the same mutex
// and a listener may call back into the line. Each one gets the level at the time of its call. A
// listener removed meanwhile can still be called once from the copy.
void InterruptLine::announce() {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : listeners_) listeners.push_back(entry.second);
    }
    for (const Listener& listener : listeners) listener(level());
}

InterruptController::InterruptController() {
    for (unsigned irq = 0; irq < kLineCount; ++irq) {
        // Each line is a separate heap object, so references returned by line() stay valid while
        // the vector grows.
        lines_.push_back(std::make_unique<InterruptLine>(irq));
    }
}

InterruptLine& InterruptController::line(unsigned irq) {
    if (irq >= lines_.size()) throw std::out_of_range("no such interrupt line");
    return *lines_[irq];
}

}  // namespace sim
