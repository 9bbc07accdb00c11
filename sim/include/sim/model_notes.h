#pragma once
// What a device model has to say besides register values: a guest misusing the hardware (a
// write to a reserved register, DMA to memory it does not own) and behaviour the model does not
// implement are kept apart, so a test can insist on "no misuse" without tripping over gaps in
// the model.
//
// Threading: thread-safe.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim {

struct ModelNote {
    enum class Kind { GuestMisuse, Unimplemented };
    Kind kind;
    std::string text;
    Nanos time;
};

class ModelNotes {
public:
    explicit ModelNotes(const Clock& clock) : clock_(clock) {}

    void misuse(std::string text);
    void unimplemented(std::string text);

    std::vector<ModelNote> all() const;
    std::size_t count(ModelNote::Kind kind) const;
    void clear();

private:
    static constexpr std::size_t kMaxNotes = 1000;  // a runaway guest must not eat memory
    void add(ModelNote::Kind kind, std::string text);

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<ModelNote> notes_;
};

}  // namespace sim
