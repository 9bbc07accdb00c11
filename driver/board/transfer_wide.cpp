// SSE2 forms of the plane interleaving (4 x 4 transposes between planes and ring frames) and
// SSSE3 forms of the packed 24-bit conversions (one byte shuffle moves four samples between their
// packed form and four slots).
#include "board/transfer_wide.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define KESTREL_SSSE3 __attribute__((target("ssse3")))
#endif

namespace kestrel::transfer::wide {

#if defined(KESTREL_SSSE3)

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

KESTREL_SSSE3 SIZE_T PackPcm24Ssse3(UCHAR* destination, const LONG* slots, SIZE_T samples, BOOLEAN invert)
{
    // Bytes 1-3 of each slot, packed into the low twelve bytes.
    const __m128i gather = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128);
    const __m128i zero = _mm_setzero_si128();
    SIZE_T i = 0;
    // Sixteen samples into three 16-byte stores: the four packed groups of twelve bytes joined.
    for (; i + 16 <= samples; i += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(slots + i);
        __m128i v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = _mm_loadu_si128(in + k);
            if (invert)
                v[k] = _mm_sub_epi32(zero, v[k]);
            v[k] = _mm_shuffle_epi8(v[k], gather);
        }
        __m128i* out = reinterpret_cast<__m128i*>(destination + i * 3);
        _mm_storeu_si128(out, _mm_or_si128(v[0], _mm_slli_si128(v[1], 12)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(v[1], 4), _mm_slli_si128(v[2], 8)));
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(v[2], 8), _mm_slli_si128(v[3], 4)));
    }
    for (; i + 4 <= samples; i += 4) {
        __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + i));
        if (invert)
            value = _mm_sub_epi32(zero, value);
        const __m128i packed = _mm_shuffle_epi8(value, gather);
        UCHAR* out = destination + i * 3;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        const int high = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        RtlCopyMemory(out + 8, &high, sizeof(high));
    }
    return i;
}

namespace {

// The 4 x 4 transpose of 32-bit lanes: rows become columns.
inline void Transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3)
{
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}

inline __m128i Load(const LONG* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(LONG* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline void StoreLow64(LONG* p, __m128i v)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i LoadLow64(const LONG* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

SIZE_T InterleavePlanesSse2(LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count, SIZE_T frames)
{
    SIZE_T j = 0;
    if (count == 2 && stride == 2) {
        // A pair ring: two planes interleaved into contiguous frames, 16 bytes per two frames.
        for (; j + 4 <= frames; j += 4) {
            const __m128i a = Load(planes[0] + j), b = Load(planes[1] + j);
            Store(frame + j * 2, _mm_unpacklo_epi32(a, b));
            Store(frame + j * 2 + 4, _mm_unpackhi_epi32(a, b));
        }
        return j;
    }
    for (; j + 4 <= frames; j += 4) {
        LONG* row = frame + j * stride;
        ULONG c = 0;
        for (; c + 4 <= count; c += 4) {
            __m128i r0 = Load(planes[c] + j), r1 = Load(planes[c + 1] + j);
            __m128i r2 = Load(planes[c + 2] + j), r3 = Load(planes[c + 3] + j);
            Transpose4(r0, r1, r2, r3);
            Store(row + c, r0);
            Store(row + stride + c, r1);
            Store(row + 2 * stride + c, r2);
            Store(row + 3 * stride + c, r3);
        }
        if (c + 2 <= count) {
            const __m128i a = Load(planes[c] + j), b = Load(planes[c + 1] + j);
            const __m128i low = _mm_unpacklo_epi32(a, b);   // a0 b0 a1 b1
            const __m128i high = _mm_unpackhi_epi32(a, b);  // a2 b2 a3 b3
            StoreLow64(row + c, low);
            StoreLow64(row + stride + c, _mm_srli_si128(low, 8));
            StoreLow64(row + 2 * stride + c, high);
            StoreLow64(row + 3 * stride + c, _mm_srli_si128(high, 8));
            c += 2;
        }
        for (; c < count; ++c) {
            for (SIZE_T k = 0; k < 4; ++k)
                row[k * stride + c] = planes[c][j + k];
        }
    }
    return j;
}

SIZE_T DeinterleavePlanesSse2(const LONG* frame, SIZE_T stride, LONG* const* planes, ULONG count, SIZE_T frames)
{
    SIZE_T j = 0;
    if (count == 2 && stride == 2) {
        for (; j + 4 <= frames; j += 4) {
            const __m128i t0 = _mm_shuffle_epi32(Load(frame + j * 2), _MM_SHUFFLE(3, 1, 2, 0));      // a0 a1 b0 b1
            const __m128i t1 = _mm_shuffle_epi32(Load(frame + j * 2 + 4), _MM_SHUFFLE(3, 1, 2, 0));  // a2 a3 b2 b3
            Store(planes[0] + j, _mm_unpacklo_epi64(t0, t1));
            Store(planes[1] + j, _mm_unpackhi_epi64(t0, t1));
        }
        return j;
    }
    for (; j + 4 <= frames; j += 4) {
        const LONG* row = frame + j * stride;
        ULONG c = 0;
        for (; c + 4 <= count; c += 4) {
            __m128i r0 = Load(row + c), r1 = Load(row + stride + c);
            __m128i r2 = Load(row + 2 * stride + c), r3 = Load(row + 3 * stride + c);
            Transpose4(r0, r1, r2, r3);
            Store(planes[c] + j, r0);
            Store(planes[c + 1] + j, r1);
            Store(planes[c + 2] + j, r2);
            Store(planes[c + 3] + j, r3);
        }
        if (c + 2 <= count) {
            // Pairs of four frames: a0 b0 a1 b1 and a2 b2 a3 b3, then each plane's four apart.
            const __m128i q0 = _mm_unpacklo_epi64(LoadLow64(row + c), LoadLow64(row + stride + c));
            const __m128i q1 = _mm_unpacklo_epi64(LoadLow64(row + 2 * stride + c), LoadLow64(row + 3 * stride + c));
            const __m128i t0 = _mm_shuffle_epi32(q0, _MM_SHUFFLE(3, 1, 2, 0));  // a0 a1 b0 b1
            const __m128i t1 = _mm_shuffle_epi32(q1, _MM_SHUFFLE(3, 1, 2, 0));  // a2 a3 b2 b3
            Store(planes[c] + j, _mm_unpacklo_epi64(t0, t1));
            Store(planes[c + 1] + j, _mm_unpackhi_epi64(t0, t1));
            c += 2;
        }
        for (; c < count; ++c) {
            for (SIZE_T k = 0; k < 4; ++k)
                planes[c][j + k] = row[k * stride + c];
        }
    }
    return j;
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

#endif

}  // namespace kestrel::transfer::wide
