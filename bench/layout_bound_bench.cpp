// What the ring layout alone allows the Envy24HT per-channel playback: the stores it needs and
// nothing else, against memcpy of the same bytes (the reference of the WritePlaybackChannels
// rows). Four channels: two go to slots 0-1 of the 8-slot frames of the playback ring (one
// 8-byte store per frame, two frames to a cache line), two to the pair ring (a contiguous run).
// The bound stores pairs it computes in a register into the first and copies the second with
// memcpy: no plane is read, nothing is shuffled and no cursor or run is worked out, so no
// transfer of this shape can be faster. Its vs_memcpy is the ceiling of the WritePlaybackChannels row of the
// same period.
#include <benchmark/benchmark.h>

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
constexpr std::size_t kPairSlots = 2;      // the digital pair ring
constexpr std::size_t kRingPeriods = 4;
constexpr std::size_t kChannels = 4;

void BM_LayoutStores(benchmark::State& state, std::size_t p)
{
    // The rings as the driver lays them out, the span one period before the end as the write
    // cursor of a stopped board leaves it.
    auto ring = std::make_shared<std::vector<std::int32_t>>(kRingPeriods * p * kPlaybackSlots, 0);
    auto pairRing = std::make_shared<std::vector<std::int32_t>>(kRingPeriods * p * kPairSlots, 0);
    auto digital = std::make_shared<std::vector<std::int32_t>>(p * kPairSlots, 0x01020300);
    std::int32_t* frames = ring->data() + 3 * p * kPlaybackSlots;
    std::int32_t* pairFrames = pairRing->data() + 3 * p * kPairSlots;
    const Work stores = [=] {
        // Locals, so the loop keeps them in registers (the stores could alias the closure).
        std::int32_t* const out = frames;
        const std::size_t count = p;
#pragma GCC unroll 8
        for (std::size_t f = 0; f < count; ++f) {
            const std::uint64_t pair = 0x0000010000000100ull * (f + 1);
            std::memcpy(out + f * kPlaybackSlots, &pair, sizeof pair);
        }
        std::memcpy(pairFrames, digital->data(), p * kPairSlots * sizeof(std::int32_t));
        benchmark::DoNotOptimize(frames);
        benchmark::DoNotOptimize(pairFrames);
    };
    TimeAgainst(state, stores, MemcpyReference(p * kChannels * sizeof(std::int32_t)), "vs_memcpy");
}

}  // namespace

void RegisterLayoutBoundBenchmarks()
{
    for (std::size_t p : {64u, 256u, 512u}) {
        const std::string name = "Bound/Envy24HT/WritePlaybackChannels/LayoutStores/P:" + std::to_string(p);
        benchmark::RegisterBenchmark(name.c_str(), [p](benchmark::State& s) { BM_LayoutStores(s, p); })
            ->UseManualTime()
            ->Iterations(kRounds);
    }
}

}  // namespace kestrel_bench
