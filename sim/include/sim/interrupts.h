#pragma once
// Interrupt lines of the PC: level-sensitive and shareable.
//
// A line is high while at least one source holds it asserted. A source is identified by the
// pointer it passes, so two functions sharing one line each keep their own vote. Listeners
// (the kernel's interrupt dispatch) hear every change of the line's level, synchronously on the
// thread that changed it, with no line lock held. A listener is told the level the line has
// when it is called; under concurrent changes it may hear the same level twice, never a stale
// one last.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace sim {

class InterruptLine {
public:
    using Listener = std::function<void(bool level)>;
    using ListenerId = std::uint64_t;

    explicit InterruptLine(unsigned irq) : irq_(irq) {}

    unsigned irq() const { return irq_; }

    // Assert/deassert on behalf of `source` (any stable address, e.g. the device model).
    // The plain forms act for one anonymous source.
    void assert_(const void* source);
    void deassert(const void* source);
    void assert_() { assert_(this); }
    void deassert() { deassert(this); }

    // For a device that must change its vote under its own lock but call the listeners after
    // releasing it: drive() records the vote and returns true if the line's level changed;
    // the device then calls announce() with no lock held.
    bool drive(const void* source, bool high);
    void announce();

    bool level() const;
    // Number of low-to-high transitions since creation.
    std::uint64_t riseCount() const;

    ListenerId onChange(Listener listener);
    void removeListener(ListenerId id);

private:

    unsigned irq_;
    mutable std::mutex mutex_;
    std::set<const void*> asserting_;
    std::uint64_t rises_ = 0;
    ListenerId nextListener_ = 1;
    std::map<ListenerId, Listener> listeners_;
};

class InterruptController {
public:
    static constexpr unsigned kLineCount = 24;

    InterruptController();
    // Lines 0..kLineCount-1; a number past the end is a programming error (throws).
    InterruptLine& line(unsigned irq);

private:
    std::vector<std::unique_ptr<InterruptLine>> lines_;
};

}  // namespace sim
