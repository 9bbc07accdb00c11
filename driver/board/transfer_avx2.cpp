// AVX2 forms of the plane interleaving: eight planes of four frames at a time. Each 256-bit row
// holds four frames of plane c in its low half and of plane c + 4 in its high half, so the 4 x 4
// transposes within the halves leave each frame's eight slots in one register: half the shuffles
// of the SSE2 form per sample, and one 32-byte store per frame. Planes beyond the groups of
// eight go the SSE2 way. A pair of planes into and out of the pair ring moves eight frames per
// step (two 32-byte rows); a pair into wider frames stores one frame at a time either way and
// stays with SSE2. Only inside an open Avx2Region (transfer_wide.h); each kernel tells the
// verifier it uses the AVX registers.
#include "board/transfer_wide.h"
#include "board/transfer_wide_steps.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KESTREL_AVX2 __attribute__((target("avx2")))
#endif

namespace kestrel::transfer::wide {

#if defined(KESTREL_AVX2)

using namespace steps;

namespace {

KESTREL_AVX2 inline void TransposeHalves(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3)
{
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
    const __m256i t1 = _mm256_unpacklo_epi32(r2, r3);
    const __m256i t2 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
    r0 = _mm256_unpacklo_epi64(t0, t1);
    r1 = _mm256_unpackhi_epi64(t0, t1);
    r2 = _mm256_unpacklo_epi64(t2, t3);
    r3 = _mm256_unpackhi_epi64(t2, t3);
}

KESTREL_AVX2 inline __m256i LoadHalves(const LONG* low, const LONG* high)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

KESTREL_AVX2 inline void StoreHalves(LONG* low, LONG* high, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

KESTREL_AVX2 inline void Store256(LONG* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

KESTREL_AVX2 inline __m256i Load256(const LONG* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Four frames of planes First .. Count - 1: groups of eight, then the SSE2 step for the rest.
template <ULONG Count, ULONG First, class Stride>
KESTREL_AVX2 KESTREL_STEP void InterleaveFourFramesAvx2(LONG* row, Stride stride, const LONG* const* planes, SIZE_T j)
{
    if constexpr (First + 8 <= Count) {
        constexpr ULONG c = First;
        __m256i r0 = LoadHalves(planes[c] + j, planes[c + 4] + j);
        __m256i r1 = LoadHalves(planes[c + 1] + j, planes[c + 5] + j);
        __m256i r2 = LoadHalves(planes[c + 2] + j, planes[c + 6] + j);
        __m256i r3 = LoadHalves(planes[c + 3] + j, planes[c + 7] + j);
        TransposeHalves(r0, r1, r2, r3);
        Store256(row + c, r0);
        Store256(row + stride + c, r1);
        Store256(row + 2 * stride + c, r2);
        Store256(row + 3 * stride + c, r3);
        InterleaveFourFramesAvx2<Count, First + 8>(row, stride, planes, j);
    } else {
        InterleaveFourFrames<Count, First>(row, stride, planes, j);
    }
}

template <ULONG Count, ULONG First, class Stride>
KESTREL_AVX2 KESTREL_STEP void DeinterleaveFourFramesAvx2(const LONG* row, Stride stride, LONG* const* planes,
                                                          SIZE_T j)
{
    if constexpr (First + 8 <= Count) {
        constexpr ULONG c = First;
        __m256i r0 = Load256(row + c);
        __m256i r1 = Load256(row + stride + c);
        __m256i r2 = Load256(row + 2 * stride + c);
        __m256i r3 = Load256(row + 3 * stride + c);
        TransposeHalves(r0, r1, r2, r3);
        StoreHalves(planes[c] + j, planes[c + 4] + j, r0);
        StoreHalves(planes[c + 1] + j, planes[c + 5] + j, r1);
        StoreHalves(planes[c + 2] + j, planes[c + 6] + j, r2);
        StoreHalves(planes[c + 3] + j, planes[c + 7] + j, r3);
        DeinterleaveFourFramesAvx2<Count, First + 8>(row, stride, planes, j);
    } else {
        DeinterleaveFourFrames<Count, First>(row, stride, planes, j);
    }
}

template <ULONG Count>
KESTREL_AVX2 SIZE_T InterleaveRunAvx2(LONG* frame, SIZE_T stride, const LONG* const* planes, SIZE_T frames)
{
    const LONG* source[Count];
    for (ULONG c = 0; c < Count; ++c)
        source[c] = planes[c];
    SIZE_T j = 0;
    if (stride == Count) {
        constexpr std::integral_constant<SIZE_T, Count> width;
        for (; j + 4 <= frames; j += 4)
            InterleaveFourFramesAvx2<Count, 0>(frame + j * width, width, source, j);
        return j;
    }
    for (; j + 4 <= frames; j += 4)
        InterleaveFourFramesAvx2<Count, 0>(frame + j * stride, stride, source, j);
    return j;
}

template <ULONG Count>
KESTREL_AVX2 SIZE_T DeinterleaveRunAvx2(const LONG* frame, SIZE_T stride, LONG* const* planes, SIZE_T frames)
{
    LONG* destination[Count];
    for (ULONG c = 0; c < Count; ++c)
        destination[c] = planes[c];
    SIZE_T j = 0;
    if (stride == Count) {
        constexpr std::integral_constant<SIZE_T, Count> width;
        for (; j + 4 <= frames; j += 4)
            DeinterleaveFourFramesAvx2<Count, 0>(frame + j * width, width, destination, j);
        return j;
    }
    for (; j + 4 <= frames; j += 4)
        DeinterleaveFourFramesAvx2<Count, 0>(frame + j * stride, stride, destination, j);
    return j;
}

// A pair of planes into the pair ring (frames of two slots, contiguous): eight frames, 64 bytes,
// per step in two 32-byte stores; the SSE2 form stores 16 bytes at a time, and that is what
// bounds it.
KESTREL_AVX2 SIZE_T InterleavePairRingAvx2(LONG* frame, const LONG* left, const LONG* right, SIZE_T frames)
{
    SIZE_T j = 0;
    for (; j + 8 <= frames; j += 8) {
        const __m256i a = Load256(left + j), b = Load256(right + j);
        const __m256i low = _mm256_unpacklo_epi32(a, b);   // frames 0-1 | 4-5
        const __m256i high = _mm256_unpackhi_epi32(a, b);  // frames 2-3 | 6-7
        Store256(frame + j * 2, _mm256_permute2x128_si256(low, high, 0x20));
        Store256(frame + j * 2 + 8, _mm256_permute2x128_si256(low, high, 0x31));
    }
    return j;
}

// And out of it: frames 0-1 and 4-5 in one register, 2-3 and 6-7 in the other (each half one
// 16-byte read), so one in-lane shuffle of the two gives the eight left samples in order and
// another the eight right ones.
KESTREL_AVX2 SIZE_T DeinterleavePairRingAvx2(const LONG* frame, LONG* left, LONG* right, SIZE_T frames)
{
    SIZE_T j = 0;
    for (; j + 8 <= frames; j += 8) {
        const LONG* row = frame + j * 2;
        const __m256 x = _mm256_castsi256_ps(LoadHalves(row, row + 8));       // l0 r0 l1 r1 | l4 r4 l5 r5
        const __m256 y = _mm256_castsi256_ps(LoadHalves(row + 4, row + 12));  // l2 r2 l3 r3 | l6 r6 l7 r7
        Store256(left + j, _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))));
        Store256(right + j, _mm256_castps_si256(_mm256_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    return j;
}

}  // namespace

namespace {

template <ULONG Count>
KESTREL_AVX2 SIZE_T InterleaveAvx2Of(LONG* frame, SIZE_T stride, const LONG* const* planes, SIZE_T frames)
{
    VfCheckExtendedStateSaved(XSTATE_MASK_AVX, "InterleavePlanesAvx2");
    if constexpr (Count >= 8) {
        return InterleaveRunAvx2<Count>(frame, stride, planes, frames);
    } else if constexpr (Count == 2) {
        if (stride != 2)
            return kInterleaveSse2[Count](frame, stride, planes, frames);
        const SIZE_T done = InterleavePairRingAvx2(frame, planes[0], planes[1], frames);
        if (done == frames)
            return done;
        const LONG* rest[] = {planes[0] + done, planes[1] + done};
        return done + kInterleaveSse2[Count](frame + done * 2, stride, rest, frames - done);
    } else {
        return kInterleaveSse2[Count](frame, stride, planes, frames);
    }
}

template <ULONG Count>
KESTREL_AVX2 SIZE_T DeinterleaveAvx2Of(const LONG* frame, SIZE_T stride, LONG* const* planes, SIZE_T frames)
{
    VfCheckExtendedStateSaved(XSTATE_MASK_AVX, "DeinterleavePlanesAvx2");
    if constexpr (Count >= 8) {
        return DeinterleaveRunAvx2<Count>(frame, stride, planes, frames);
    } else if constexpr (Count == 2) {
        if (stride != 2)
            return kDeinterleaveSse2[Count](frame, stride, planes, frames);
        const SIZE_T done = DeinterleavePairRingAvx2(frame, planes[0], planes[1], frames);
        if (done == frames)
            return done;
        LONG* rest[] = {planes[0] + done, planes[1] + done};
        return done + kDeinterleaveSse2[Count](frame + done * 2, stride, rest, frames - done);
    } else {
        return kDeinterleaveSse2[Count](frame, stride, planes, frames);
    }
}

}  // namespace

const InterleaveKernel kInterleaveAvx2[kKernelPlanes + 1] = {
    InterleaveAvx2Of<0>, InterleaveAvx2Of<1>, InterleaveAvx2Of<2>,  InterleaveAvx2Of<3>, InterleaveAvx2Of<4>,
    InterleaveAvx2Of<5>, InterleaveAvx2Of<6>, InterleaveAvx2Of<7>,  InterleaveAvx2Of<8>, InterleaveAvx2Of<9>,
    InterleaveAvx2Of<10>, InterleaveAvx2Of<11>, InterleaveAvx2Of<12>};
const DeinterleaveKernel kDeinterleaveAvx2[kKernelPlanes + 1] = {
    DeinterleaveAvx2Of<0>, DeinterleaveAvx2Of<1>, DeinterleaveAvx2Of<2>,  DeinterleaveAvx2Of<3>,
    DeinterleaveAvx2Of<4>, DeinterleaveAvx2Of<5>, DeinterleaveAvx2Of<6>,  DeinterleaveAvx2Of<7>,
    DeinterleaveAvx2Of<8>, DeinterleaveAvx2Of<9>, DeinterleaveAvx2Of<10>, DeinterleaveAvx2Of<11>,
    DeinterleaveAvx2Of<12>};

SIZE_T InterleavePlanesAvx2(LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count, SIZE_T frames)
{
    if (count > kKernelPlanes) {
        VfCheckExtendedStateSaved(XSTATE_MASK_AVX, "InterleavePlanesAvx2");
        return 0;
    }
    return kInterleaveAvx2[count](frame, stride, planes, frames);
}

SIZE_T DeinterleavePlanesAvx2(const LONG* frame, SIZE_T stride, LONG* const* planes, ULONG count, SIZE_T frames)
{
    if (count > kKernelPlanes) {
        VfCheckExtendedStateSaved(XSTATE_MASK_AVX, "DeinterleavePlanesAvx2");
        return 0;
    }
    return kDeinterleaveAvx2[count](frame, stride, planes, frames);
}

#else

const InterleaveKernel kInterleaveAvx2[kKernelPlanes + 1] = {
    kInterleaveSse2[0], kInterleaveSse2[1], kInterleaveSse2[2],  kInterleaveSse2[3], kInterleaveSse2[4],
    kInterleaveSse2[5], kInterleaveSse2[6], kInterleaveSse2[7],  kInterleaveSse2[8], kInterleaveSse2[9],
    kInterleaveSse2[10], kInterleaveSse2[11], kInterleaveSse2[12]};
const DeinterleaveKernel kDeinterleaveAvx2[kKernelPlanes + 1] = {
    kDeinterleaveSse2[0], kDeinterleaveSse2[1], kDeinterleaveSse2[2],  kDeinterleaveSse2[3],
    kDeinterleaveSse2[4], kDeinterleaveSse2[5], kDeinterleaveSse2[6],  kDeinterleaveSse2[7],
    kDeinterleaveSse2[8], kDeinterleaveSse2[9], kDeinterleaveSse2[10], kDeinterleaveSse2[11],
    kDeinterleaveSse2[12]};

SIZE_T InterleavePlanesAvx2(LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count, SIZE_T frames)
{
    return InterleavePlanesSse2(frame, stride, planes, count, frames);
}

SIZE_T DeinterleavePlanesAvx2(const LONG* frame, SIZE_T stride, LONG* const* planes, ULONG count, SIZE_T frames)
{
    return DeinterleavePlanesSse2(frame, stride, planes, count, frames);
}

#endif

}  // namespace kestrel::transfer::wide
