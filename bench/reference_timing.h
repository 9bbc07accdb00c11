#pragma once
// The references the transfer benchmarks are judged against, and the timing that puts a path and
// its reference side by side. Each reference is a callable that does one period's worth of its
// work; a benchmark case builds it for its own shape and times it in alternating rounds with the
// path it judges, so both see the same moment, the same cache state and the same statistic.
//
//   memcpy         of the ring bytes the path moves (judges the 32-bit copy paths);
//   swresample     libswresample converting the same frames and channels between interleaved
//                  16-bit and planar 32-bit (judges the 16- and 24-bit copy paths; it has no packed
//                  24-bit format, so 16-bit stands in for both);
//   saturating RMW a plain saturating read-modify-write of the same number of ring slots, in the
//                  ring's own memory (judges the mixing paths: memcpy is no bound of a mix).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestrel_bench {

using Work = std::function<void()>;

// memcpy of `bytes` between two buffers of the reference's own.
Work MemcpyReference(std::size_t bytes);

// swr_convert of `frames` frames of `channels` channels, interleaved S16 to planar S32
// (toPlanar) or back.
Work SwresampleReference(unsigned channels, unsigned frames, bool toPlanar);

// `slots` 32-bit slots from `ring` on, each becoming clamp((slot >> 8) + (sample >> 8)) << 8
// with the samples of a buffer of the reference's own. The ring memory belongs to the caller.
Work SaturatingMixReference(std::int32_t* ring, std::size_t slots);

// Times `path` and `reference` in alternating rounds (one round per benchmark iteration, each a
// batch of calls long enough to swamp the clock) and reports the path's time per call as the
// iteration time (the benchmark must use manual time). Sets counter `ratioName` to the median
// reference time over the median path time: above 1, the path is faster than its reference.
void TimeAgainst(benchmark::State& state, const Work& path, const Work& reference, const char* ratioName);

}  // namespace kestrel_bench
