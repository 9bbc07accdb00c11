#pragma once
// The transfer engine's wide paths: the same conversions as the portable loops, on the vector
// units some processors have beyond what every x64 processor has. Each one is taken only when
// the kernel reports the feature it needs, does as much of the span as it can in whole vector
// steps and returns how many samples it did; the portable loop finishes the rest. Results are
// the portable loops' bit for bit (tests/driver_stream/transfer_wide_test.cpp).
//
// SSSE3 needs no saved state on x64: the kernel saves the SSE registers for code at any IRQL.
// Callable at any IRQL: they touch only the memory they are given.

#include <ntddk.h>

namespace kestrel::transfer::wide {

// Asked once per conversion call (a read of what the kernel found at boot).
inline BOOLEAN HasSsse3()
{
    return ExIsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE);
}

// Packed 24-bit samples into slots (sample << 8), four at a time. Reads stay inside the
// 3 * samples bytes of `source`. Returns the samples done (a multiple of 4).
SIZE_T UnpackPcm24Ssse3(LONG* slots, const UCHAR* source, SIZE_T samples);

// Slots into packed 24-bit samples (bits 8-31), negated first when `invert`, four at a time.
// Returns the samples done (a multiple of 4).
SIZE_T PackPcm24Ssse3(UCHAR* destination, const LONG* slots, SIZE_T samples, BOOLEAN invert);

}  // namespace kestrel::transfer::wide
