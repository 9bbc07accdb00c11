#pragma once
// Reference costs the transfer benchmarks are measured against: memcpy of the bytes a transfer
// moves, and libswresample converting the same frames between interleaved 16-bit and planar
// 32-bit (its nearest equivalent of a ring transfer). Each is timed once per shape and cached, and
// the benchmarks report their own time as a ratio to it.

#include <cstddef>

namespace kestrel_bench {

// Seconds per call of memcpy over `bytes` bytes (cache-warm, as the ring is at period time).
double MemcpySeconds(std::size_t bytes);

// Seconds per call of swr_convert for `frames` frames of `channels` channels:
// interleaved S16 to planar S32 (toPlanar) or back.
double SwresampleSeconds(unsigned channels, unsigned frames, bool toPlanar);

// The benchmarks that print the references side by side with the engine.
void RegisterReferenceBenchmarks();

}  // namespace kestrel_bench
