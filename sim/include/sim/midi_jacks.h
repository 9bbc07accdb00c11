#pragma once
// The two MIDI connectors of a board, as a MIDI cable and the device at its far end see them.
//
// MidiInputJack: a sending device plays a timed byte list into the controller's receiver at the
// wire rate. Byte n starts on the wire at max(start + its time, the moment byte n - 1 left) and
// reaches the receive queue 320 µs later, when its stop bit is in. One clock event is pending at
// a time (the next arrival), so a long file costs no more than a short one.
//
// MidiOutputJack: records every byte the controller's transmitter sends, with the time it left
// the wire, from power-on. At most kMaxRecordedBytes are kept; later bytes are counted as dropped.
//
// Threading: all members are thread-safe. The input jack hands bytes over from clock events with
// its own lock released; the output jack is called under the controller's lock and takes only
// its own.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "sim/clock.h"
#include "sim/midi_source.h"

namespace sim {

class MidiInputJack {
public:
    using Receiver = std::function<void(std::uint8_t)>;

    MidiInputJack(Clock& clock, Receiver receiver);
    ~MidiInputJack();
    MidiInputJack(const MidiInputJack&) = delete;
    MidiInputJack& operator=(const MidiInputJack&) = delete;

    // Plays `bytes` with their times counted from `start` (a start already past counts from
    // now). Replaces what was playing: a byte half on the wire is lost, and the new source's
    // first byte starts once that byte's time on the wire is over.
    void play(MidiByteList bytes, Nanos start);
    // Unplugs the source: nothing more arrives (a byte half on the wire is lost).
    void stop();

    // Probes.
    std::size_t delivered() const;  // bytes of the current source that have arrived
    std::size_t pending() const;    // bytes of the current source still to arrive
    std::optional<Nanos> nextArrival() const;

private:
    void scheduleNextLocked();
    void arrive(std::uint64_t generation, Nanos at);

    Clock& clock_;
    Receiver receiver_;
    mutable std::mutex mutex_;
    MidiByteList bytes_;
    std::size_t next_ = 0;
    Nanos start_ = 0;
    Nanos wireFreeAt_ = 0;  // when the byte last started has left the wire
    std::optional<Nanos> nextArrival_;
    Clock::EventId event_ = Clock::kNoEvent;
    std::uint64_t generation_ = 0;  // a play or stop makes an event already running stale
};

class MidiOutputJack {
public:
    static constexpr std::size_t kMaxRecordedBytes = std::size_t{1} << 20;

    // The transmitter's listener: `byte` left the wire at `leftAt`.
    void carry(std::uint8_t byte, Nanos leftAt);

    MidiByteList recorded() const;
    std::uint64_t dropped() const;
    void clear();

private:
    mutable std::mutex mutex_;
    MidiByteList recorded_;
    std::uint64_t dropped_ = 0;
};

}  // namespace sim
