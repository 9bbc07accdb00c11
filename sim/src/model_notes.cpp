/*
 * Collects time-stamped notes about guest misuse and unimplemented features in one bounded list;
 * both entry points go through add, which drops new notes once kMaxNotes are held, and a mutex
 * covers every access to the list.
 */
#include "sim/model_notes.h"

#include <algorithm>

namespace sim {

void ModelNotes::misuse(std::string text) { add(ModelNote::Kind::GuestMisuse, std::move(text)); }

void ModelNotes::unimplemented(std::string text) {
    add(ModelNote::Kind::Unimplemented, std::move(text));
}

void ModelNotes::add(ModelNote::Kind kind, std::string text) {
    // Read before mutex_ is taken, so the clock is not called under this lock.
    const Nanos time = clock_.now();
    std::lock_guard lock(mutex_);
    if (notes_.size() < kMaxNotes) notes_.push_back(ModelNote{kind, std::move(text), time});
}

std::vector<ModelNote> ModelNotes::all() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

std::size_t ModelNotes::count(ModelNote::Kind kind) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        notes_.begin(), notes_.end(), [&](const ModelNote& n) { return n.kind == kind; }));
}

void ModelNotes::clear() {
    std::lock_guard lock(mutex_);
    notes_.clear();
}

}  // namespace sim
