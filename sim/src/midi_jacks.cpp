/*
 * Plays a timed byte list into a receiver at MIDI wire speed and records the bytes that come out
 * on the other side, up to a limit. The input side keeps one clock event at a time: each arrival
 * schedules the next byte and then hands its own byte over. A generation number, changed whenever
 * playback is replaced or stopped, makes an event that is already under way harmless. All state is
 * guarded by each jack's mutex, which is released before the receiver is called.
 */
#include "sim/midi_jacks.h"

#include <algorithm>

#include "sim/midi_uart.h"

namespace sim {

MidiInputJack::MidiInputJack(Clock& clock, Receiver receiver) : clock_(clock), receiver_(std::move(receiver)) {}

MidiInputJack::~MidiInputJack() {
    std::lock_guard lock(mutex_);
    clock_.cancel(event_);
}

void MidiInputJack::play(MidiByteList bytes, Nanos start) {
    std::lock_guard lock(mutex_);
    clock_.cancel(event_);
    event_ = Clock::kNoEvent;
    // Cancelling may come too late for an event that is already running and waiting for the mutex.
    // The new generation makes arrive() ignore it.
    ++generation_;
    // A byte half on the wire is lost, but the cable is busy until its time is over.
    if (nextArrival_ && *nextArrival_ - midi::kByteTime <= clock_.now()) {
        wireFreeAt_ = std::max(wireFreeAt_, *nextArrival_);
    }
    bytes_ = std::move(bytes);
    next_ = 0;
    start_ = std::max(start, clock_.now());
    scheduleNextLocked();
}

void MidiInputJack::stop() {
    std::lock_guard lock(mutex_);
    clock_.cancel(event_);
    event_ = Clock::kNoEvent;
    ++generation_;
    bytes_.clear();
    next_ = 0;
    nextArrival_.reset();
}

void MidiInputJack::scheduleNextLocked() {
    nextArrival_.reset();
    if (next_ >= bytes_.size()) return;
    // A byte starts at its listed time or when the wire is free, whichever is later. With T for
    // kByteTime, two bytes both listed at 0 with start 1000 on an idle wire arrive at 1000 + T and
    // 1000 + 2T.
    const Nanos startsAt = std::max(start_ + bytes_[next_].time, wireFreeAt_);
    const Nanos at = startsAt + midi::kByteTime;
    nextArrival_ = at;
    const std::uint64_t generation = generation_;
    event_ = clock_.scheduleAt(at, [this, generation, at] { arrive(generation, at); });
}

void MidiInputJack::arrive(std::uint64_t generation, Nanos at) {
    std::uint8_t byte = 0;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || next_ >= bytes_.size()) return;
        event_ = Clock::kNoEvent;
        byte = bytes_[next_++].byte;
        wireFreeAt_ = at;
        scheduleNextLocked();
    }
    // Called without the lock so that the receiver can call back into this jack. The byte already
    // counts as delivered by then.
    receiver_(byte);
}

std::size_t MidiInputJack::delivered() const {
    std::lock_guard lock(mutex_);
    return next_;
}

std::size_t MidiInputJack::pending() const {
    std::lock_guard lock(mutex_);
    return bytes_.size() - next_;
}

std::optional<Nanos> MidiInputJack::nextArrival() const {
    std::lock_guard lock(mutex_);
    return nextArrival_;
}

void MidiOutputJack::carry(std::uint8_t byte, Nanos leftAt) {
    std::lock_guard lock(mutex_);
    // Once full, the record keeps the oldest bytes and only counts the later ones.
    if (recorded_.size() >= kMaxRecordedBytes) {
        ++dropped_;
        return;
    }
    recorded_.push_back({leftAt, byte});
}

MidiByteList MidiOutputJack::recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

std::uint64_t MidiOutputJack::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void MidiOutputJack::clear() {
    std::lock_guard lock(mutex_);
    recorded_.clear();
    dropped_ = 0;
}

}  // namespace sim
