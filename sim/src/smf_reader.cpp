// Standard MIDI Files to timed wire bytes, through libsmf. Times come from the file's tempo map
// in integer nanoseconds (libsmf's own seconds are doubles), so a note at a tick lands on the
// same nanosecond in every run.
#include "sim/smf_reader.h"

// libsmf's header includes GLib inside its extern "C" block; GLib must come first for C++.
#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "sim/smf_check.h"

namespace sim {
namespace {

constexpr unsigned kDefaultMicrosPerQuarter = 500'000;  // 120 beats a minute
// Far beyond any real file; keeps every sum below the limit of a Nanos.
constexpr Nanos kMaxPlayTime = Nanos{1} << 62;
constexpr std::uint8_t kSystemFirst = 0xF0;

// libsmf speaks through GLib's log under its own domain. What it says while one file loads is
// collected for that load (after the structural check it should have nothing to say).
thread_local std::string* tCollected = nullptr;

void collectLibsmfMessage(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (tCollected == nullptr) return;
    if (!tCollected->empty()) *tCollected += "; ";
    *tCollected += message;
}

class LibsmfMessages {
public:
    LibsmfMessages() {
        static std::once_flag installed;
        std::call_once(installed, [] {
            g_log_set_handler("libsmf",
                              static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                              collectLibsmfMessage, nullptr);
        });
        tCollected = &text_;
    }
    ~LibsmfMessages() { tCollected = nullptr; }
    LibsmfMessages(const LibsmfMessages&) = delete;
    LibsmfMessages& operator=(const LibsmfMessages&) = delete;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

struct TempoSegment {
    std::uint64_t tick;
    Nanos at;
    std::uint64_t microsPerQuarter;
};

Nanos ticksToNanos(std::uint64_t ticks, std::uint64_t microsPerQuarter, unsigned ticksPerQuarter) {
    const unsigned __int128 nanos =
        static_cast<unsigned __int128>(ticks) * microsPerQuarter * kNanosPerMicro / ticksPerQuarter;
    return nanos > kMaxPlayTime ? kMaxPlayTime : static_cast<Nanos>(nanos);
}

std::vector<TempoSegment> tempoMap(const smf_t* smf, unsigned ticksPerQuarter) {
    std::vector<TempoSegment> map{{0, 0, kDefaultMicrosPerQuarter}};
    for (int i = 0;; ++i) {
        const smf_tempo_t* tempo = smf_get_tempo_by_number(smf, i);
        if (tempo == nullptr) break;
        const auto tick = static_cast<std::uint64_t>(std::max(tempo->time_pulses, 0));
        const auto micros = static_cast<std::uint64_t>(tempo->microseconds_per_quarter_note);
        TempoSegment& last = map.back();
        if (tick == last.tick) {
            last.microsPerQuarter = micros;
        } else {
            const Nanos at = last.at + ticksToNanos(tick - last.tick, last.microsPerQuarter, ticksPerQuarter);
            map.push_back({tick, std::min(at, kMaxPlayTime), micros});
        }
    }
    return map;
}

Nanos timeOfTick(const std::vector<TempoSegment>& map, std::uint64_t tick, unsigned ticksPerQuarter) {
    auto after = std::upper_bound(map.begin(), map.end(), tick,
                                  [](std::uint64_t t, const TempoSegment& s) { return t < s.tick; });
    const TempoSegment& segment = *(after - 1);
    return std::min(segment.at + ticksToNanos(tick - segment.tick, segment.microsPerQuarter, ticksPerQuarter),
                    kMaxPlayTime);
}

}  // namespace

MidiSourceResult readStandardMidiFile(std::span<const std::uint8_t> file, const SmfOptions& options) {
    SmfFacts facts;
    if (std::string error = checkStandardMidiFile(file, &facts); !error.empty()) return {{}, error};

    LibsmfMessages messages;
    std::unique_ptr<smf_t, SmfDeleter> smf(
        smf_load_from_memory(facts.plain.data(), static_cast<int>(facts.plain.size())));
    if (!smf || !messages.text().empty()) {
        return {{}, "libsmf could not read the file" + (messages.text().empty() ? "" : ": " + messages.text())};
    }

    const std::vector<TempoSegment> map = tempoMap(smf.get(), facts.ticksPerQuarter);
    MidiSourceResult result;
    std::uint8_t running = 0;
    smf_rewind(smf.get());
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        if (smf_event_is_metadata(event) || event->midi_buffer_length <= 0) continue;
        const Nanos time =
            timeOfTick(map, static_cast<std::uint64_t>(std::max(event->time_pulses, 0)), facts.ticksPerQuarter);
        const std::uint8_t status = event->midi_buffer[0];
        int first = 0;
        if (status < kSystemFirst) {
            if (options.runningStatus && status == running) first = 1;
            running = status;
        } else {
            running = 0;
        }
        for (int i = first; i < event->midi_buffer_length; ++i) result.bytes.push_back({time, event->midi_buffer[i]});
    }
    if (!messages.text().empty()) return {{}, "libsmf could not read the file: " + messages.text()};
    return result;
}

}  // namespace sim
