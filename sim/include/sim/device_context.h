#pragma once
// What the hardware blocks of one controller share: the clock, the notes, and a way to run a
// clock event under the controller's state lock.
//
// Every guest access, probe and board-side call into a controller runs under its state lock.
// The blocks' register handlers are called with it held; their clock events are scheduled
// through scheduleLocked, which runs them under the same lock (and lets the controller bring
// its interrupt line up to date afterwards).

#include <functional>

#include "sim/clock.h"
#include "sim/model_notes.h"

namespace sim {

class DeviceContext {
public:
    using LockedRunner = std::function<void(const std::function<void()>&)>;

    DeviceContext(Clock& clock, ModelNotes& notes) : clock_(clock), notes_(notes) {}

    Clock& clock() const { return clock_; }
    ModelNotes& notes() const { return notes_; }

    // Set once by the controller before any event is scheduled.
    void setLockedRunner(LockedRunner runner) { runner_ = std::move(runner); }
    Clock::EventId scheduleLocked(Nanos when, std::function<void()> work);

private:
    Clock& clock_;
    ModelNotes& notes_;
    LockedRunner runner_;
};

}  // namespace sim
