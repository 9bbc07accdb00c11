/*
 * Schedules work on the clock, passing it through the runner if one is set when it fires.
 */
#include "sim/device_context.h"

namespace sim {

Clock::EventId DeviceContext::scheduleLocked(Nanos when, std::function<void()> work) {
    return clock_.scheduleAt(when, [this, work = std::move(work)] {
        if (runner_) {
            runner_(work);
        } else {
            work();
        }
    });
}

}  // namespace sim
