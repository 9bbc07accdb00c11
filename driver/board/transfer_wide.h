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

#include "board/vector_region.h"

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

// The mixing kernels clamp with the SSE4.1 minimum and maximum.
inline BOOLEAN HasSse41()
{
    return ExIsProcessorFeaturePresent(PF_SSE4_1_INSTRUCTIONS_AVAILABLE);
}

// AVX2 needs the processor feature and the system's saving of the AVX registers.
inline BOOLEAN HasAvx2()
{
    return ExIsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) &&
           RtlGetEnabledExtendedFeatures(XSTATE_MASK_AVX) == XSTATE_MASK_AVX;
}

// Where the AVX2 kernels may run for one transfer operation (a local object of the operation).
// `useful`: the operation has work for them. Inside the thread's vector region (vector_region.h:
// the deferred procedure's) it uses that region's one save where the region has made it already,
// and makes it where `startsSave` (the operation gains enough to pay for the save itself when no
// other transfer of the period wants it). Outside every region it saves for itself, but only where
// `alone` (the transfer is long enough to pay for a save of its own: the AVX registers' save and
// restore take about as long as a 64-frame copy of ten channels). Avx2() says whether the kernels
// may run. Caller: IRQL <= DISPATCH_LEVEL, and the object ends at the IRQL it began.
class Avx2Region {
public:
    Avx2Region(BOOLEAN useful, BOOLEAN alone, BOOLEAN startsSave = TRUE) : m_Own(FALSE), m_Open(FALSE)
    {
        if (!useful)
            return;
        VectorRegion* region = CurrentVectorRegion();
        if (region != nullptr) {
            m_Open = region->AvxSaved() || (startsSave && region->SaveAvx());
        } else {
            m_Own = alone && HasAvx2() && NT_SUCCESS(KeSaveExtendedProcessorState(XSTATE_MASK_AVX, &m_Save));
            m_Open = m_Own;
        }
    }
    ~Avx2Region()
    {
        if (m_Own)
            KeRestoreExtendedProcessorState(&m_Save);
    }
    Avx2Region(const Avx2Region&) = delete;
    Avx2Region& operator=(const Avx2Region&) = delete;

    BOOLEAN Avx2() const { return m_Open; }

private:
    XSTATE_SAVE m_Save;
    BOOLEAN m_Own;
    BOOLEAN m_Open;
};

// `count` planes of 32-bit samples into slots 0 .. count - 1 of ring frames of `stride` slots,
// four frames at a time by 4 x 4 transposes (SSE2). Returns the frames done (a multiple of 4).
SIZE_T InterleavePlanesSse2(LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count, SIZE_T frames);

// The other way: slots 0 .. count - 1 of each ring frame out into `count` planes.
SIZE_T DeinterleavePlanesSse2(const LONG* frame, SIZE_T stride, LONG* const* planes, ULONG count, SIZE_T frames);

// The same two per plane count, as direct calls for the plane loops (no choice of the count on
// every call): entry [count] for 0 <= count <= kKernelPlanes (below two planes they do nothing).
// The AVX2 tables only inside an open Avx2Region.
constexpr ULONG kKernelPlanes = 12;
using InterleaveKernel = SIZE_T (*)(LONG* frame, SIZE_T stride, const LONG* const* planes, SIZE_T frames);
using DeinterleaveKernel = SIZE_T (*)(const LONG* frame, SIZE_T stride, LONG* const* planes, SIZE_T frames);
extern const InterleaveKernel kInterleaveSse2[kKernelPlanes + 1];
extern const DeinterleaveKernel kDeinterleaveSse2[kKernelPlanes + 1];
extern const InterleaveKernel kInterleaveAvx2[kKernelPlanes + 1];
extern const DeinterleaveKernel kDeinterleaveAvx2[kKernelPlanes + 1];

// The same two with AVX2: eight planes of four frames at a time, or a pair of planes and the
// pair ring (stride 2) eight frames at a time; other runs go the SSE2 way. Only inside an open
// Avx2Region.
SIZE_T InterleavePlanesAvx2(LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count, SIZE_T frames);
SIZE_T DeinterleavePlanesAvx2(const LONG* frame, SIZE_T stride, LONG* const* planes, ULONG count, SIZE_T frames);

// Two planes mixed into slots 0-1 of ring frames of `stride` slots (SSE4.1). Returns the frames
// done (a multiple of 4).
SIZE_T MixPlanePairSse41(LONG* frame, SIZE_T stride, const LONG* left, const LONG* right, SIZE_T frames);

// Stereo client frames without padding (`bytes` of 2, 3 or 4 per sample) and slots 0-1 of ring
// frames of `stride` slots (2: contiguous). Each returns the frames done; the portable loop does
// the rest. Reads and writes of client bytes stay inside the frames' 2 * bytes * frames bytes.
// They need SSSE3; the mixes SSE4.1 as well.
SIZE_T WritePairs(LONG* frame, SIZE_T stride, const UCHAR* source, ULONG bytes, SIZE_T frames);
SIZE_T MixPairs(LONG* frame, SIZE_T stride, const UCHAR* source, ULONG bytes, SIZE_T frames);
SIZE_T ReadPairs(const LONG* frame, SIZE_T stride, UCHAR* destination, ULONG bytes, SIZE_T frames, BOOLEAN invert);

// Whole segments of a stereo run: a pin's two channels in slots 0-1 of ring frames of `stride`
// slots (2: contiguous), from or into client frames of two `bytes`-byte samples without padding.
// One call moves every frame of the segment, the vector steps and the frames after them, with
// the frame width compiled in where it is a board's (2 or 8). Each picker answers once per
// transfer, nullptr where the processor lacks what the kernel needs (SSSE3; the mix SSE4.1 as
// well) or for another container size: the caller then takes the portable loops.
using PairWriteSegment = void (*)(LONG* frame, SIZE_T stride, const UCHAR* source, SIZE_T frames);
using PairReadSegment = void (*)(const LONG* frame, SIZE_T stride, UCHAR* destination, SIZE_T frames);
PairWriteSegment PickWritePairSegment(ULONG bytes, SIZE_T stride);
PairWriteSegment PickMixPairSegment(ULONG bytes, SIZE_T stride);
PairReadSegment PickReadPairSegment(ULONG bytes, SIZE_T stride, BOOLEAN invert);

// Packed 24-bit samples into slots (sample << 8), four at a time. Reads stay inside the
// 3 * samples bytes of `source`. Returns the samples done (a multiple of 4).
SIZE_T UnpackPcm24Ssse3(LONG* slots, const UCHAR* source, SIZE_T samples);

// Slots into packed 24-bit samples (bits 8-31), negated first when `invert`, four at a time.
// Returns the samples done (a multiple of 4).
SIZE_T PackPcm24Ssse3(UCHAR* destination, const LONG* slots, SIZE_T samples, BOOLEAN invert);

}  // namespace kestrel::transfer::wide
