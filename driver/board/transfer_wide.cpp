// SSE2 forms of the plane interleaving (4 x 4 transposes between planes and ring frames), SSSE3
// forms of the packed 24-bit conversions (one byte shuffle moves four samples between their packed
// form and four slots), and the stereo-run kernels: four client frames at a time into, onto (the
// SSE4.1 saturating mix) and out of slots 0-1 of ring frames, two frames' pairs per vector.
#include "board/transfer_convert.h"
#include "board/transfer_wide.h"
#include "board/transfer_wide_steps.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <tmmintrin.h>
#include <smmintrin.h>
#define KESTREL_SSSE3 __attribute__((target("ssse3")))
#define KESTREL_SSE41 __attribute__((target("sse4.1,ssse3")))
#endif

namespace kestrel::transfer::wide {

#if defined(KESTREL_SSSE3)

using namespace steps;

KESTREL_SSSE3 SIZE_T UnpackPcm24Ssse3(LONG* slots, const UCHAR* source, SIZE_T samples)
{
    // Slot byte 0 is zero (0x80 selects zero), bytes 1-3 are the sample's three bytes.
    const __m128i spread = _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
    SIZE_T i = 0;
    // Sixteen samples (48 bytes) from three 16-byte reads, realigned for each group of four.
    for (; i + 16 <= samples; i += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(source + i * 3);
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        __m128i* out = reinterpret_cast<__m128i*>(slots + i);
        _mm_storeu_si128(out, _mm_shuffle_epi8(a, spread));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_storeu_si128(out + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
    // A 16-byte read takes four bytes past the four samples: it needs two samples to spare.
    for (; i + 6 <= samples; i += 4) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(slots + i), _mm_shuffle_epi8(packed, spread));
    }
    return i;
}

// Four slots (negated first when inverted) as twelve packed bytes: bytes 1-3 of each slot.
template <bool Invert>
KESTREL_SSSE3 inline __m128i PackFour(const LONG* four)
{
    const __m128i gather = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
    if constexpr (Invert)
        v = _mm_sub_epi32(_mm_setzero_si128(), v);
    return _mm_shuffle_epi8(v, gather);
}

template <bool Invert>
KESTREL_SSSE3 SIZE_T PackPcm24(UCHAR* destination, const LONG* slots, SIZE_T samples)
{
    auto packed = PackFour<Invert>;
    SIZE_T i = 0;
    // Sixteen samples as four 16-byte stores twelve bytes apart, each one's last four bytes
    // rewritten by the next: fewer instructions than joining the groups. The last store reaches
    // four bytes past the sixteen samples, so this runs while two samples (six bytes) follow.
    for (; i + 18 <= samples; i += 16) {
        UCHAR* out = destination + i * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed(slots + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), packed(slots + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), packed(slots + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), packed(slots + i + 12));
    }
    // The last sixteen: three 16-byte stores, the four packed groups of twelve bytes joined.
    for (; i + 16 <= samples; i += 16) {
        const __m128i v0 = packed(slots + i), v1 = packed(slots + i + 4);
        const __m128i v2 = packed(slots + i + 8), v3 = packed(slots + i + 12);
        __m128i* out = reinterpret_cast<__m128i*>(destination + i * 3);
        _mm_storeu_si128(out, _mm_or_si128(v0, _mm_slli_si128(v1, 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(v1, 4), _mm_slli_si128(v2, 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(v2, 8), _mm_slli_si128(v3, 4)));
    }
    for (; i + 4 <= samples; i += 4) {
        const __m128i v = packed(slots + i);
        UCHAR* out = destination + i * 3;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
        const int high = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
        RtlCopyMemory(out + 8, &high, sizeof(high));
    }
    return i;
}

SIZE_T PackPcm24Ssse3(UCHAR* destination, const LONG* slots, SIZE_T samples, BOOLEAN invert)
{
    return invert ? PackPcm24<true>(destination, slots, samples) : PackPcm24<false>(destination, slots, samples);
}

namespace {

template <ULONG Count>
SIZE_T InterleaveSse2Of(LONG* frame, SIZE_T stride, const LONG* const* planes, SIZE_T frames)
{
    if constexpr (Count < 2) {
        return 0;
    } else {
        SIZE_T j = 0;
        if (Count == 2 && stride == 2) {
            // A pair ring: two planes interleaved into contiguous frames, 16 bytes per two frames.
            for (; j + 4 <= frames; j += 4) {
                const __m128i a = Load(planes[0] + j), b = Load(planes[1] + j);
                Store(frame + j * 2, _mm_unpacklo_epi32(a, b));
                Store(frame + j * 2 + 4, _mm_unpackhi_epi32(a, b));
            }
            return j;
        }
        const LONG* source[Count];
        for (ULONG c = 0; c < Count; ++c)
            source[c] = planes[c];
        return WithStride<Count>(stride, [&](auto width) {
            SIZE_T done = 0;
            for (; done + 4 <= frames; done += 4)
                InterleaveFourFrames<Count, 0>(frame + done * width, width, source, done);
            return done;
        });
    }
}

template <ULONG Count>
SIZE_T DeinterleaveSse2Of(const LONG* frame, SIZE_T stride, LONG* const* planes, SIZE_T frames)
{
    if constexpr (Count < 2) {
        return 0;
    } else {
        SIZE_T j = 0;
        if (Count == 2 && stride == 2) {
            for (; j + 4 <= frames; j += 4) {
                const __m128i t0 = _mm_shuffle_epi32(Load(frame + j * 2), _MM_SHUFFLE(3, 1, 2, 0));      // a0 a1 b0 b1
                const __m128i t1 = _mm_shuffle_epi32(Load(frame + j * 2 + 4), _MM_SHUFFLE(3, 1, 2, 0));  // a2 a3 b2 b3
                Store(planes[0] + j, _mm_unpacklo_epi64(t0, t1));
                Store(planes[1] + j, _mm_unpackhi_epi64(t0, t1));
            }
            return j;
        }
        LONG* destination[Count];
        for (ULONG c = 0; c < Count; ++c)
            destination[c] = planes[c];
        return WithStride<Count>(stride, [&](auto width) {
            SIZE_T done = 0;
            for (; done + 4 <= frames; done += 4)
                DeinterleaveFourFrames<Count, 0>(frame + done * width, width, destination, done);
            return done;
        });
    }
}

}  // namespace

const InterleaveKernel kInterleaveSse2[kKernelPlanes + 1] = {
    InterleaveSse2Of<0>, InterleaveSse2Of<1>, InterleaveSse2Of<2>,  InterleaveSse2Of<3>, InterleaveSse2Of<4>,
    InterleaveSse2Of<5>, InterleaveSse2Of<6>, InterleaveSse2Of<7>,  InterleaveSse2Of<8>, InterleaveSse2Of<9>,
    InterleaveSse2Of<10>, InterleaveSse2Of<11>, InterleaveSse2Of<12>};
const DeinterleaveKernel kDeinterleaveSse2[kKernelPlanes + 1] = {
    DeinterleaveSse2Of<0>, DeinterleaveSse2Of<1>, DeinterleaveSse2Of<2>,  DeinterleaveSse2Of<3>,
    DeinterleaveSse2Of<4>, DeinterleaveSse2Of<5>, DeinterleaveSse2Of<6>,  DeinterleaveSse2Of<7>,
    DeinterleaveSse2Of<8>, DeinterleaveSse2Of<9>, DeinterleaveSse2Of<10>, DeinterleaveSse2Of<11>,
    DeinterleaveSse2Of<12>};

SIZE_T InterleavePlanesSse2(LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count, SIZE_T frames)
{
    return count <= kKernelPlanes ? kInterleaveSse2[count](frame, stride, planes, frames) : 0;
}

SIZE_T DeinterleavePlanesSse2(const LONG* frame, SIZE_T stride, LONG* const* planes, ULONG count, SIZE_T frames)
{
    return count <= kKernelPlanes ? kDeinterleaveSse2[count](frame, stride, planes, frames) : 0;
}

namespace {

// The saturating mix of four slots: both sides as 24-bit values, clamped, left-justified again.
KESTREL_SSE41 inline __m128i MixSlots(__m128i ring, __m128i slotForm)
{
    const __m128i sum = _mm_add_epi32(_mm_srai_epi32(ring, 8), _mm_srai_epi32(slotForm, 8));
    const __m128i clamped = _mm_min_epi32(_mm_max_epi32(sum, _mm_set1_epi32(-0x800000)), _mm_set1_epi32(0x7FFFFF));
    return _mm_slli_epi32(clamped, 8);
}

template <bool Contiguous>
KESTREL_SSE41 SIZE_T MixPlanePairIn(LONG* frame, SIZE_T stride, const LONG* left, const LONG* right, SIZE_T frames)
{
    SIZE_T j = 0;
    for (; j + 4 <= frames; j += 4) {
        const __m128i a = Load(left + j), b = Load(right + j);
        LONG* row = frame + j * stride;
        StorePairs<Contiguous>(row, stride, MixSlots(LoadPairs<Contiguous>(row, stride), _mm_unpacklo_epi32(a, b)));
        LONG* next = row + 2 * stride;
        StorePairs<Contiguous>(next, stride, MixSlots(LoadPairs<Contiguous>(next, stride), _mm_unpackhi_epi32(a, b)));
    }
    return j;
}

// Four stereo client frames as two vectors of slots (two frames each).
struct FOUR_FRAMES {
    __m128i First;
    __m128i Second;
};

template <ULONG Bytes>
KESTREL_SSSE3 inline FOUR_FRAMES LoadFourFrames(const UCHAR* source)
{
    if constexpr (Bytes == 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i zero = _mm_setzero_si128();
        return {_mm_unpacklo_epi16(zero, v), _mm_unpackhi_epi16(zero, v)};
    } else if constexpr (Bytes == 3) {
        // Bytes 0-15 hold samples 0-3 in their first twelve; bytes 8-23 hold samples 4-7 in their
        // last twelve: 24 bytes read, none past the four frames.
        const __m128i low = _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
        const __m128i high = _mm_setr_epi8(-128, 4, 5, 6, -128, 7, 8, 9, -128, 10, 11, 12, -128, 13, 14, 15);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
        return {_mm_shuffle_epi8(a, low), _mm_shuffle_epi8(b, high)};
    } else {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16))};
    }
}

template <ULONG Bytes, bool Invert>
KESTREL_SSSE3 inline void StoreFourFrames(UCHAR* destination, __m128i first, __m128i second)
{
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Bytes == 2) {
        // The upper halves, exact in 16 bits; inverted, negated as 16-bit values.
        __m128i packed = _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
        if constexpr (Invert)
            packed = _mm_sub_epi16(zero, packed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), packed);
    } else {
        if constexpr (Invert) {
            first = _mm_sub_epi32(zero, first);
            second = _mm_sub_epi32(zero, second);
        }
        if constexpr (Bytes == 3) {
            const __m128i gather = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128);
            const __m128i a = _mm_shuffle_epi8(first, gather);
            const __m128i b = _mm_shuffle_epi8(second, gather);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_or_si128(a, _mm_slli_si128(b, 12)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 16), _mm_srli_si128(b, 4));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16), second);
        }
    }
}

// The frame width of a pair kernel: a compile-time constant where the ring is known (Stride above
// 0), the caller's number otherwise. Stride 2 is the pair ring, whose frames are contiguous.
template <SIZE_T Stride>
KESTREL_STEP SIZE_T FrameWidth(SIZE_T stride)
{
    if constexpr (Stride != 0)
        return Stride;
    else
        return stride;
}

template <ULONG Bytes, SIZE_T Stride>
KESTREL_SSSE3 SIZE_T WritePairsIn(LONG* frame, SIZE_T stride, const UCHAR* source, SIZE_T frames)
{
    const SIZE_T width = FrameWidth<Stride>(stride);
    SIZE_T j = 0;
    for (; j + 4 <= frames; j += 4) {
        const FOUR_FRAMES v = LoadFourFrames<Bytes>(source + j * 2 * Bytes);
        StorePairs<Stride == 2>(frame + j * width, width, v.First);
        StorePairs<Stride == 2>(frame + (j + 2) * width, width, v.Second);
    }
    return j;
}

template <ULONG Bytes, SIZE_T Stride>
KESTREL_SSE41 SIZE_T MixPairsIn(LONG* frame, SIZE_T stride, const UCHAR* source, SIZE_T frames)
{
    const SIZE_T width = FrameWidth<Stride>(stride);
    SIZE_T j = 0;
    for (; j + 4 <= frames; j += 4) {
        const FOUR_FRAMES v = LoadFourFrames<Bytes>(source + j * 2 * Bytes);
        LONG* row = frame + j * width;
        StorePairs<Stride == 2>(row, width, MixSlots(LoadPairs<Stride == 2>(row, width), v.First));
        LONG* next = row + 2 * width;
        StorePairs<Stride == 2>(next, width, MixSlots(LoadPairs<Stride == 2>(next, width), v.Second));
    }
    return j;
}

template <ULONG Bytes, SIZE_T Stride, bool Invert>
KESTREL_SSSE3 SIZE_T ReadPairsIn(const LONG* frame, SIZE_T stride, UCHAR* destination, SIZE_T frames)
{
    const SIZE_T width = FrameWidth<Stride>(stride);
    SIZE_T j = 0;
    if constexpr (Stride == 2) {
        // The pair ring is contiguous: eight frames a step, which halves the loop's own work
        // (16-bit capture from it went from 0.09 to 0.06 ns a sample on the build host).
        for (; j + 8 <= frames; j += 8) {
            const LONG* row = frame + j * 2;
            UCHAR* out = destination + j * 2 * Bytes;
            StoreFourFrames<Bytes, Invert>(out, Load(row), Load(row + 4));
            StoreFourFrames<Bytes, Invert>(out + 8 * Bytes, Load(row + 8), Load(row + 12));
        }
    }
    for (; j + 4 <= frames; j += 4) {
        const __m128i first = LoadPairs<Stride == 2>(frame + j * width, width);
        const __m128i second = LoadPairs<Stride == 2>(frame + (j + 2) * width, width);
        StoreFourFrames<Bytes, Invert>(destination + j * 2 * Bytes, first, second);
    }
    return j;
}

// The kernel of a container size and ring shape, or nullptr where the processor lacks a feature.
template <template <ULONG, SIZE_T> class Pick>
auto PickPairs(ULONG bytes, SIZE_T stride, BOOLEAN needsSse41)
{
    using Kernel = decltype(Pick<2, 2>::kKernel);
    // One question per call: every processor with SSE4.1 has SSSE3, and every one with SSSE3
    // has SSE2.
    if (!(needsSse41 ? HasSse41() : HasSsse3()))
        return static_cast<Kernel>(nullptr);
    const bool contiguous = stride == 2;
    switch (bytes) {
    case 2: return contiguous ? Pick<2, 2>::kKernel : Pick<2, 0>::kKernel;
    case 3: return contiguous ? Pick<3, 2>::kKernel : Pick<3, 0>::kKernel;
    case 4: return contiguous ? Pick<4, 2>::kKernel : Pick<4, 0>::kKernel;
    default: return static_cast<Kernel>(nullptr);
    }
}

template <ULONG Bytes, SIZE_T Stride>
struct WRITE_PAIRS {
    static constexpr auto kKernel = WritePairsIn<Bytes, Stride>;
};
template <ULONG Bytes, SIZE_T Stride>
struct MIX_PAIRS {
    static constexpr auto kKernel = MixPairsIn<Bytes, Stride>;
};
template <ULONG Bytes, SIZE_T Stride>
struct READ_PAIRS {
    static constexpr auto kKernel = ReadPairsIn<Bytes, Stride, false>;
};
template <ULONG Bytes, SIZE_T Stride>
struct READ_PAIRS_INVERTED {
    static constexpr auto kKernel = ReadPairsIn<Bytes, Stride, true>;
};

// ---- whole segments of a stereo run ----
// One call per segment moves every frame of it: the vector steps above and, for the last frames
// of the segment, the same conversions as the portable loops, with the ring's frame width fixed
// at compile time where it is one the boards have (2: the pair rings, 8: the Envy24HT's main
// playback ring). The pair ring is contiguous: there the flat kernels take it, sixteen samples
// at a time for packed 24-bit, one copy for 32-bit.

template <ULONG Bytes>
struct CONTAINER_OF;
template <>
struct CONTAINER_OF<2> {
    using Type = Pcm16;
};
template <>
struct CONTAINER_OF<3> {
    using Type = Pcm24;
};
template <>
struct CONTAINER_OF<4> {
    using Type = Pcm32;
};

template <ULONG Bytes, SIZE_T Stride>
KESTREL_SSSE3 void WritePairSegment(LONG* frame, SIZE_T stride, const UCHAR* source, SIZE_T frames)
{
    using Container = typename CONTAINER_OF<Bytes>::Type;
    const SIZE_T width = FrameWidth<Stride>(stride);
    SIZE_T j;
    if constexpr (Stride == 2 && Bytes == 4) {
        RtlCopyMemory(frame, source, frames * 2 * sizeof(LONG));
        return;
    } else if constexpr (Stride == 2 && Bytes == 3) {
        j = UnpackPcm24Ssse3(frame, source, 2 * frames) / 2;
    } else {
        j = WritePairsIn<Bytes, Stride>(frame, width, source, frames);
    }
    for (; j < frames; ++j) {
        const UCHAR* sample = source + j * 2 * Bytes;
        frame[j * width] = Container::ToSlot(sample);
        frame[j * width + 1] = Container::ToSlot(sample + Bytes);
    }
}

template <ULONG Bytes, SIZE_T Stride>
KESTREL_SSE41 void MixPairSegment(LONG* frame, SIZE_T stride, const UCHAR* source, SIZE_T frames)
{
    using Container = typename CONTAINER_OF<Bytes>::Type;
    const SIZE_T width = FrameWidth<Stride>(stride);
    SIZE_T j = MixPairsIn<Bytes, Stride>(frame, width, source, frames);
    for (; j < frames; ++j) {
        const UCHAR* sample = source + j * 2 * Bytes;
        LONG* target = frame + j * width;
        target[0] = MixIntoSlot(target[0], Container::ToMix(sample));
        target[1] = MixIntoSlot(target[1], Container::ToMix(sample + Bytes));
    }
}

template <ULONG Bytes, SIZE_T Stride, bool Invert>
KESTREL_SSSE3 void ReadPairSegment(const LONG* frame, SIZE_T stride, UCHAR* destination, SIZE_T frames)
{
    using Container = typename CONTAINER_OF<Bytes>::Type;
    const SIZE_T width = FrameWidth<Stride>(stride);
    SIZE_T j;
    if constexpr (Stride == 2 && Bytes == 4 && !Invert) {
        RtlCopyMemory(destination, frame, frames * 2 * sizeof(LONG));
        return;
    } else if constexpr (Stride == 2 && Bytes == 3) {
        j = PackPcm24<Invert>(destination, frame, 2 * frames) / 2;
    } else {
        j = ReadPairsIn<Bytes, Stride, Invert>(frame, width, destination, frames);
    }
    for (; j < frames; ++j) {
        UCHAR* sample = destination + j * 2 * Bytes;
        Container::template FromSlot<Invert>(frame[j * width], sample);
        Container::template FromSlot<Invert>(frame[j * width + 1], sample + Bytes);
    }
}

// The segment kernel of a container size and frame width: the boards' widths compiled for
// themselves, any other with the width as a number.
template <class Kernel, template <ULONG, SIZE_T> class Pick>
Kernel PickSegment(ULONG bytes, SIZE_T stride)
{
    switch (bytes) {
    case 2: return stride == 2 ? Pick<2, 2>::kKernel : stride == 8 ? Pick<2, 8>::kKernel : Pick<2, 0>::kKernel;
    case 3: return stride == 2 ? Pick<3, 2>::kKernel : stride == 8 ? Pick<3, 8>::kKernel : Pick<3, 0>::kKernel;
    case 4: return stride == 2 ? Pick<4, 2>::kKernel : stride == 8 ? Pick<4, 8>::kKernel : Pick<4, 0>::kKernel;
    default: return nullptr;
    }
}

template <ULONG Bytes, SIZE_T Stride>
struct WRITE_PAIR_SEGMENT {
    static constexpr PairWriteSegment kKernel = WritePairSegment<Bytes, Stride>;
};
template <ULONG Bytes, SIZE_T Stride>
struct MIX_PAIR_SEGMENT {
    static constexpr PairWriteSegment kKernel = MixPairSegment<Bytes, Stride>;
};
template <ULONG Bytes, SIZE_T Stride>
struct READ_PAIR_SEGMENT {
    static constexpr PairReadSegment kKernel = ReadPairSegment<Bytes, Stride, false>;
};
template <ULONG Bytes, SIZE_T Stride>
struct READ_PAIR_SEGMENT_INVERTED {
    static constexpr PairReadSegment kKernel = ReadPairSegment<Bytes, Stride, true>;
};

}  // namespace

SIZE_T MixPlanePairSse41(LONG* frame, SIZE_T stride, const LONG* left, const LONG* right, SIZE_T frames)
{
    if (!HasSse41())
        return 0;
    return stride == 2 ? MixPlanePairIn<true>(frame, stride, left, right, frames)
                       : MixPlanePairIn<false>(frame, stride, left, right, frames);
}

SIZE_T WritePairs(LONG* frame, SIZE_T stride, const UCHAR* source, ULONG bytes, SIZE_T frames)
{
    const auto kernel = PickPairs<WRITE_PAIRS>(bytes, stride, FALSE);
    return kernel != nullptr ? kernel(frame, stride, source, frames) : 0;
}

SIZE_T MixPairs(LONG* frame, SIZE_T stride, const UCHAR* source, ULONG bytes, SIZE_T frames)
{
    const auto kernel = PickPairs<MIX_PAIRS>(bytes, stride, TRUE);
    return kernel != nullptr ? kernel(frame, stride, source, frames) : 0;
}

SIZE_T ReadPairs(const LONG* frame, SIZE_T stride, UCHAR* destination, ULONG bytes, SIZE_T frames, BOOLEAN invert)
{
    const auto kernel = invert ? PickPairs<READ_PAIRS_INVERTED>(bytes, stride, FALSE)
                               : PickPairs<READ_PAIRS>(bytes, stride, FALSE);
    return kernel != nullptr ? kernel(frame, stride, destination, frames) : 0;
}

PairWriteSegment PickWritePairSegment(ULONG bytes, SIZE_T stride)
{
    return HasSsse3() ? PickSegment<PairWriteSegment, WRITE_PAIR_SEGMENT>(bytes, stride) : nullptr;
}

PairWriteSegment PickMixPairSegment(ULONG bytes, SIZE_T stride)
{
    return HasSse41() ? PickSegment<PairWriteSegment, MIX_PAIR_SEGMENT>(bytes, stride) : nullptr;
}

PairReadSegment PickReadPairSegment(ULONG bytes, SIZE_T stride, BOOLEAN invert)
{
    if (!HasSsse3())
        return nullptr;
    return invert ? PickSegment<PairReadSegment, READ_PAIR_SEGMENT_INVERTED>(bytes, stride)
                  : PickSegment<PairReadSegment, READ_PAIR_SEGMENT>(bytes, stride);
}

#else

SIZE_T UnpackPcm24Ssse3(LONG*, const UCHAR*, SIZE_T)
{
    return 0;
}

SIZE_T PackPcm24Ssse3(UCHAR*, const LONG*, SIZE_T, BOOLEAN)
{
    return 0;
}

SIZE_T InterleavePlanesSse2(LONG*, SIZE_T, const LONG* const*, ULONG, SIZE_T)
{
    return 0;
}

SIZE_T DeinterleavePlanesSse2(const LONG*, SIZE_T, LONG* const*, ULONG, SIZE_T)
{
    return 0;
}

namespace {
SIZE_T NoInterleave(LONG*, SIZE_T, const LONG* const*, SIZE_T)
{
    return 0;
}
SIZE_T NoDeinterleave(const LONG*, SIZE_T, LONG* const*, SIZE_T)
{
    return 0;
}
}  // namespace

const InterleaveKernel kInterleaveSse2[kKernelPlanes + 1] = {
    NoInterleave, NoInterleave, NoInterleave, NoInterleave, NoInterleave, NoInterleave, NoInterleave,
    NoInterleave, NoInterleave, NoInterleave, NoInterleave, NoInterleave, NoInterleave};
const DeinterleaveKernel kDeinterleaveSse2[kKernelPlanes + 1] = {
    NoDeinterleave, NoDeinterleave, NoDeinterleave, NoDeinterleave, NoDeinterleave, NoDeinterleave, NoDeinterleave,
    NoDeinterleave, NoDeinterleave, NoDeinterleave, NoDeinterleave, NoDeinterleave, NoDeinterleave};

SIZE_T MixPlanePairSse41(LONG*, SIZE_T, const LONG*, const LONG*, SIZE_T)
{
    return 0;
}

SIZE_T WritePairs(LONG*, SIZE_T, const UCHAR*, ULONG, SIZE_T)
{
    return 0;
}

SIZE_T MixPairs(LONG*, SIZE_T, const UCHAR*, ULONG, SIZE_T)
{
    return 0;
}

SIZE_T ReadPairs(const LONG*, SIZE_T, UCHAR*, ULONG, SIZE_T, BOOLEAN)
{
    return 0;
}

PairWriteSegment PickWritePairSegment(ULONG, SIZE_T)
{
    return nullptr;
}

PairWriteSegment PickMixPairSegment(ULONG, SIZE_T)
{
    return nullptr;
}

PairReadSegment PickReadPairSegment(ULONG, SIZE_T, BOOLEAN)
{
    return nullptr;
}

#endif

}  // namespace kestrel::transfer::wide
