#pragma once
// The transfer engine's wide paths: the same conversions as the portable loops, on the vector
// units some processors have beyond what every x64 processor has. Each one is taken only when
// the kernel reports the feature it needs, does as much of the span as it can in whole vector
// steps and returns how many samples it did; the portable loop finishes the rest. Results are
// the portable loops' bit for bit (tests/driver_stream/transfer_wide_test.cpp).
//
// SSE2 and SSSE3 need no saved state on x64: the kernel saves the SSE registers for code at any
// IRQL. SSE2 is on every x64 processor; it is asked for all the same, so that a test can hide it
// and run the portable loops.
// Callable at any IRQL: they touch only the memory they are given.

#include <ntddk.h>

namespace kestrel::transfer::wide {

// Asked once per conversion call (a read of what the kernel found at boot).
inline BOOLEAN HasSsse3()
{
    return ExIsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE);
}

inline BOOLEAN HasSse2()
{
    return ExIsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE);
}

// `count` planes of 32-bit samples into slots 0 .. count - 1 of ring frames of `stride` slots,
// four frames at a time by 4 x 4 transposes (SSE2). Returns the frames done (a multiple of 4).
SIZE_T InterleavePlanesSse2(LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count, SIZE_T frames);

// The other way: slots 0 .. count - 1 of each ring frame out into `count` planes.
SIZE_T DeinterleavePlanesSse2(const LONG* frame, SIZE_T stride, LONG* const* planes, ULONG count, SIZE_T frames);

// Packed 24-bit samples into slots (sample << 8), four at a time. Reads stay inside the
// 3 * samples bytes of `source`. Returns the samples done (a multiple of 4).
SIZE_T UnpackPcm24Ssse3(LONG* slots, const UCHAR* source, SIZE_T samples);

// Slots into packed 24-bit samples (bits 8-31), negated first when `invert`, four at a time.
// Returns the samples done (a multiple of 4).
SIZE_T PackPcm24Ssse3(UCHAR* destination, const LONG* slots, SIZE_T samples, BOOLEAN invert);

}  // namespace kestrel::transfer::wide
