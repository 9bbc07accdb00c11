// What the Envy24HT rings alone allow its stereo pin, timed against the references of the pin's
// own rows: the ceiling of a row, which no transfer of that shape can pass.
//
// Playback: the pin's two channels are slots 0-1 of the 8-slot playback frames, so a period is
// one 8-byte store per 32-byte frame (two frames to a cache line), where memcpy of the same bytes
// makes one 32-byte store per four frames and libswresample writes contiguous planes. The bound
// stores a pair it computes in a register: no client byte is read or converted and no cursor or
// route is worked out. Its vs_memcpy is the ceiling of the 32-bit WritePlaybackInterleaved rows,
// its vs_swr that of the 16- and 24-bit rows (both are judged by the same conversion).
//
// Capture: the pin's pair ring is contiguous, so its bound is the copy itself. What a 32-bit
// capture cannot avoid is its call: the cursor's interlocked read and one copy per client piece
// (the rows hand over two pieces of half a period). The bound does just that.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reference_timing.h"

namespace kestrel_bench {
namespace {

constexpr int kRounds = 15;
constexpr std::size_t kPlaybackSlots = 8;  // Envy24HT playback ring frame
constexpr std::size_t kPairSlots = 2;      // a stereo frame, and the pair ring's frame
constexpr std::size_t kRingPeriods = 4;

enum class Bound { PlaybackStores, CaptureCopies };
enum class Reference { Memcpy, Swresample };

Work BoundWork(Bound bound, std::size_t p)
{
    if (bound == Bound::PlaybackStores) {
        // The ring as the driver lays it out, the span one period before the end.
        auto ring = std::make_shared<std::vector<std::int32_t>>(kRingPeriods * p * kPlaybackSlots, 0);
        std::int32_t* frames = ring->data() + 3 * p * kPlaybackSlots;
        return [ring, frames, p] {
            // Locals, so the loop keeps them in registers (the stores could alias the closure).
            std::int32_t* const out = frames;
            const std::size_t count = p;
#pragma GCC unroll 8
            for (std::size_t f = 0; f < count; ++f) {
                const std::uint64_t pair = 0x0000010000000100ull * (f + 1);
                std::memcpy(out + f * kPlaybackSlots, &pair, sizeof pair);
            }
            benchmark::DoNotOptimize(frames);
        };
    }
    auto ring = std::make_shared<std::vector<std::int32_t>>(kRingPeriods * p * kPairSlots, 0x01020300);
    auto client = std::make_shared<std::vector<std::int32_t>>(p * kPairSlots, 0);
    auto cursor = std::make_shared<std::atomic<std::int32_t>>(static_cast<std::int32_t>(3 * p));
    return [ring, client, cursor, p] {
        // The cursor read as the engine makes it: a locked compare-exchange.
        std::int32_t start = 0;
        cursor->compare_exchange_strong(start, 0);
        const std::int32_t* span = ring->data() + static_cast<std::size_t>(start) * kPairSlots;
        const std::size_t half = p / 2;
        std::memcpy(client->data(), span, half * kPairSlots * sizeof(std::int32_t));
        std::memcpy(client->data() + half * kPairSlots, span + half * kPairSlots,
                    (p - half) * kPairSlots * sizeof(std::int32_t));
        benchmark::DoNotOptimize(client->data());
    };
}

void BM_PairBound(benchmark::State& state, Bound bound, Reference reference, std::size_t p)
{
    const Work work = BoundWork(bound, p);
    if (reference == Reference::Memcpy)
        TimeAgainst(state, work, MemcpyReference(p * kPairSlots * sizeof(std::int32_t)), "vs_memcpy");
    else
        TimeAgainst(state, work, SwresampleReference(kPairSlots, static_cast<unsigned>(p), true), "vs_swr");
}

struct BoundRow {
    const char* name;
    Bound bound;
    Reference reference;
};

constexpr BoundRow kRows[] = {
    {"WritePlaybackInterleaved/32bit/PairStores", Bound::PlaybackStores, Reference::Memcpy},
    {"WritePlaybackInterleaved/16and24bit/PairStores", Bound::PlaybackStores, Reference::Swresample},
    {"ReadCaptureInterleaved/32bit/TwoPieceCopies", Bound::CaptureCopies, Reference::Memcpy},
};

}  // namespace

void RegisterPairBoundBenchmarks()
{
    for (const BoundRow& row : kRows) {
        for (std::size_t p : {64u, 256u, 512u}) {
            const std::string name = std::string("Bound/Envy24HT/") + row.name + "/P:" + std::to_string(p);
            benchmark::RegisterBenchmark(name.c_str(), [&row, p](benchmark::State& s) {
                BM_PairBound(s, row.bound, row.reference, p);
            })->UseManualTime()->Iterations(kRounds);
        }
    }
}

}  // namespace kestrel_bench
