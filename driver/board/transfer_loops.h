#pragma once
// The copy loops of the transfer engine. A span of ring frames is cut at the ring end into at most
// two pieces that do not wrap (ForEachPiece); every loop below works on one such piece, with typed,
// unaliased pointers and no decision inside the loop, so the compiler keeps the pointers in
// registers and can turn the contiguous cases into vector instructions.
//
// Three shapes of loop, picked once per transfer:
//   lane    one channel: a client sample stream into one slot of every ring frame;
//   run     a pin whose channels land in consecutive slots: client frames into runs of slots
//           (flat when the run is the whole ring frame and the client frame has no padding);
//   planes  per-channel clients whose channels land in consecutive slots: K planes of 32-bit
//           samples interleaved into (or out of) K slots of each ring frame, frame by frame.
//
// The mixing loops are plain read-modify-write loops: the caller holds the ring's mix lock
// (transfer_mix_lock.h) around the whole transfer. Callable at any IRQL: they touch only the
// memory they are given.

#include <ntddk.h>

#include "board/transfer_convert.h"
#include "board/transfer_wide.h"

namespace kestrel::transfer {

// Calls body(ringFrame, frames, framesDone) for each piece of the span of `count` frames from
// `start` (below ringFrames) in a ring of `ringFrames` frames.
template <class Body>
inline void ForEachPiece(ULONG ringFrames, ULONG start, ULONG count, Body&& body)
{
    ULONG done = 0;
    while (count > 0) {
        const ULONG room = ringFrames - start;
        const ULONG piece = count < room ? count : room;
        body(start, piece, done);
        done += piece;
        count -= piece;
        start = 0;
    }
}

// ---- lane: one channel, slot `Slot` of frames of `Stride` slots ----

struct RING_CHANNEL {
    LONG* Base;
    ULONG Stride;
    ULONG Slot;
    ULONG Frames;
};

template <class Container>
void WriteLane(LONG* __restrict slot, ULONG stride, const UCHAR* __restrict source, ULONG strideBytes, ULONG count)
{
    for (ULONG j = 0; j < count; ++j)
        slot[static_cast<SIZE_T>(j) * stride] = Container::ToSlot(source + static_cast<SIZE_T>(j) * strideBytes);
}

template <class Container>
void MixLane(LONG* __restrict slot, ULONG stride, const UCHAR* __restrict source, ULONG strideBytes, ULONG count)
{
    for (ULONG j = 0; j < count; ++j) {
        LONG* target = slot + static_cast<SIZE_T>(j) * stride;
        *target = MixIntoSlot(*target, Container::ToMix(source + static_cast<SIZE_T>(j) * strideBytes));
    }
}

template <class Container, bool Invert>
void ReadLane(const LONG* __restrict slot, ULONG stride, UCHAR* __restrict destination, ULONG strideBytes, ULONG count)
{
    for (ULONG j = 0; j < count; ++j) {
        Container::template FromSlot<Invert>(slot[static_cast<SIZE_T>(j) * stride],
                                             destination + static_cast<SIZE_T>(j) * strideBytes);
    }
}

// One channel of `count` samples from ring frame `start` on, wrapping at the ring end.
template <class Container>
void WriteToRing(const RING_CHANNEL& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    ForEachPiece(ring.Frames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        WriteLane<Container>(ring.Base + static_cast<SIZE_T>(frame) * ring.Stride + ring.Slot, ring.Stride,
                             source + static_cast<SIZE_T>(done) * strideBytes, strideBytes, frames);
    });
}

template <class Container>
void MixToRing(const RING_CHANNEL& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    ForEachPiece(ring.Frames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        MixLane<Container>(ring.Base + static_cast<SIZE_T>(frame) * ring.Stride + ring.Slot, ring.Stride,
                           source + static_cast<SIZE_T>(done) * strideBytes, strideBytes, frames);
    });
}

template <class Container, bool Invert>
void ReadFromRing(const RING_CHANNEL& ring, ULONG start, UCHAR* destination, ULONG strideBytes, ULONG count)
{
    ForEachPiece(ring.Frames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        ReadLane<Container, Invert>(ring.Base + static_cast<SIZE_T>(frame) * ring.Stride + ring.Slot, ring.Stride,
                                    destination + static_cast<SIZE_T>(done) * strideBytes, strideBytes, frames);
    });
}

// ---- flat: both sides contiguous ----
// Fixed blocks give the vectorizer a known trip count; the tail goes one by one.
constexpr SIZE_T kConvertBlock = 8;

template <class Container>
void ConvertFlat(LONG* __restrict slots, const UCHAR* __restrict source, SIZE_T samples)
{
    if constexpr (Container::kSameAsSlot) {
        RtlCopyMemory(slots, source, samples * sizeof(LONG));
    } else if constexpr (Container::kBytes == 3) {
        // Where the processor has SSSE3, four at a time by byte shuffle. Then two packed samples
        // at a time from one 8-byte read; the last pair of the span is read sample by sample, so
        // no read passes the end of the client's data.
        SIZE_T i = wide::HasSsse3() ? wide::UnpackPcm24Ssse3(slots, source, samples) : 0;
        for (; i + 3 <= samples; i += 2)
            Pcm24::PairToSlots(source + i * 3, slots + i);
        for (; i < samples; ++i)
            slots[i] = Pcm24::ToSlot(source + i * 3);
    } else {
        // Contiguous samples are pairs of a contiguous ring: eight at a time by the vector kernel
        // where the processor has it, then blocks.
        SIZE_T i = 2 * wide::WritePairs(slots, 2, source, Container::kBytes, samples / 2);
        for (; i + kConvertBlock <= samples; i += kConvertBlock) {
            for (SIZE_T b = 0; b < kConvertBlock; ++b)
                slots[i + b] = Container::ToSlot(source + (i + b) * Container::kBytes);
        }
        for (; i < samples; ++i)
            slots[i] = Container::ToSlot(source + i * Container::kBytes);
    }
}

// 32-bit samples already in slot form mixed into contiguous slots. The clamp is written as
// compare-and-select masks, which map onto vector compares where there is no vector min/max.
inline void MixSlotsFlat(LONG* __restrict slots, const LONG* __restrict samples, SIZE_T count)
{
    SIZE_T i = 0;
    for (; i + kConvertBlock <= count; i += kConvertBlock) {
        for (SIZE_T b = 0; b < kConvertBlock; ++b)
            slots[i + b] = MixIntoSlotBranchless(slots[i + b], samples[i + b] >> 8);
    }
    for (; i < count; ++i)
        slots[i] = MixIntoSlotBranchless(slots[i], samples[i] >> 8);
}

// Client samples mixed into contiguous slots. 32-bit samples are mixed straight from the client's
// bytes; the other containers are converted a block at a time to slot form on the stack (every
// container mixes as its slot value >> 8) and then mixed by the slot loop above.
constexpr SIZE_T kMixBlockSamples = 64;

inline void MixSlotsFlatFromBytes(LONG* __restrict slots, const UCHAR* __restrict source, SIZE_T count)
{
    for (SIZE_T i = 0; i < count; ++i)
        slots[i] = MixIntoSlotBranchless(slots[i], Pcm32::ToSlot(source + i * sizeof(LONG)) >> 8);
}

template <class Container>
void MixFlat(LONG* __restrict slots, const UCHAR* __restrict source, SIZE_T samples)
{
    // The vector kernel mixes eight samples at a time; the loops below take the rest.
    const SIZE_T done = 2 * wide::MixPairs(slots, 2, source, Container::kBytes, samples / 2);
    slots += done;
    source += done * Container::kBytes;
    samples -= done;
    if constexpr (Container::kSameAsSlot) {
        MixSlotsFlatFromBytes(slots, source, samples);
    } else {
        LONG block[kMixBlockSamples];
        for (SIZE_T first = 0; first < samples; first += kMixBlockSamples) {
            const SIZE_T count = samples - first < kMixBlockSamples ? samples - first : kMixBlockSamples;
            ConvertFlat<Container>(block, source + first * Container::kBytes, count);
            MixSlotsFlat(slots + first, block, count);
        }
    }
}

template <class Container, bool Invert>
void ConvertFlatBack(UCHAR* __restrict destination, const LONG* __restrict slots, SIZE_T samples)
{
    if constexpr (Container::kSameAsSlot && !Invert) {
        RtlCopyMemory(destination, slots, samples * sizeof(LONG));
    } else if constexpr (Container::kBytes == 3) {
        // Four samples at a time into 12 bytes with one 8-byte and one 4-byte store, by byte
        // shuffle where the processor has SSSE3.
        SIZE_T i = wide::HasSsse3() ? wide::PackPcm24Ssse3(destination, slots, samples, Invert) : 0;
        for (; i + 4 <= samples; i += 4)
            Pcm24::template QuadFromSlots<Invert>(slots + i, destination + i * 3);
        for (; i < samples; ++i)
            Pcm24::template FromSlot<Invert>(slots[i], destination + i * 3);
    } else {
        // Eight samples at a time by the vector kernel where the processor has it, then blocks.
        SIZE_T i = 2 * wide::ReadPairs(slots, 2, destination, Container::kBytes, samples / 2, Invert);
        for (; i + kConvertBlock <= samples; i += kConvertBlock) {
            for (SIZE_T b = 0; b < kConvertBlock; ++b)
                Container::template FromSlot<Invert>(slots[i + b], destination + (i + b) * Container::kBytes);
        }
        for (; i < samples; ++i)
            Container::template FromSlot<Invert>(slots[i], destination + i * Container::kBytes);
    }
}

// ---- run: a pin's channels in consecutive slots of the ring frame ----

struct RING_RUN {
    LONG* Base;
    ULONG Stride;
    ULONG FirstSlot;
    ULONG Slots;
    ULONG Frames;
};

// Frames a run converts at once on the stack before it stores or mixes them into the ring.
constexpr SIZE_T kRunBlockFrames = 32;

// Stereo frames without padding, `count` of them, converted kRunBlockFrames at a time to slot
// pairs on the stack with the flat loop; body(block, firstFrame, frames) stores or mixes each.
template <class Container, class Body>
void ForEachConvertedPairBlock(const UCHAR* source, SIZE_T count, Body&& body)
{
    LONG block[kRunBlockFrames * 2];
    for (SIZE_T first = 0; first < count; first += kRunBlockFrames) {
        const SIZE_T frames = count - first < kRunBlockFrames ? count - first : kRunBlockFrames;
        ConvertFlat<Container>(block, source + first * 2 * Container::kBytes, frames * 2);
        body(block, first, frames);
    }
}

// Client frames of `strideBytes` into `slots` consecutive slots of ring frames of `stride` slots.
// A stereo run, the common pin, has its own loop with both samples of a frame in one step.
template <class Container>
void WriteRunFrames(LONG* __restrict frame, ULONG stride, ULONG slots, const UCHAR* __restrict source,
                    ULONG strideBytes, ULONG count)
{
    if (slots == 2 && strideBytes == 2 * Container::kBytes) {
        // Stereo without padding: four frames at a time by the vector kernel, the rest below.
        const SIZE_T done = wide::WritePairs(frame, stride, source, Container::kBytes, count);
        frame += done * stride;
        source += done * strideBytes;
        count -= static_cast<ULONG>(done);
    }
    if constexpr (Container::kBytes == 3) {
        // Packed 24-bit stereo without padding: each frame's converted pair stored as one 8-byte
        // move.
        if (slots == 2 && strideBytes == 2 * Container::kBytes) {
            ForEachConvertedPairBlock<Container>(source, count, [&](const LONG* block, SIZE_T first, SIZE_T frames) {
                LONG* target = frame + first * stride;
                for (SIZE_T j = 0; j < frames; ++j)
                    RtlCopyMemory(target + j * stride, block + j * 2, 2 * sizeof(LONG));
            });
            return;
        }
    }
    if (slots == 2) {
        for (ULONG j = 0; j < count; ++j) {
            LONG* target = frame + static_cast<SIZE_T>(j) * stride;
            const UCHAR* sample = source + static_cast<SIZE_T>(j) * strideBytes;
            target[0] = Container::ToSlot(sample);
            target[1] = Container::ToSlot(sample + Container::kBytes);
        }
        return;
    }
    for (ULONG j = 0; j < count; ++j) {
        LONG* target = frame + static_cast<SIZE_T>(j) * stride;
        const UCHAR* sample = source + static_cast<SIZE_T>(j) * strideBytes;
        for (ULONG c = 0; c < slots; ++c)
            target[c] = Container::ToSlot(sample + c * Container::kBytes);
    }
}

// Mixing a run into wider ring frames. Packed 24-bit stereo without padding is converted a block
// of frames at a time to slot form on the stack with the flat loop and then mixed into the ring
// with a compile-time run width, so both halves are straight loops; the 24-bit unpacking is what
// costs, and frame by frame it stalls the mix. The other containers convert in the mix itself.

template <SIZE_T Slots>
void MixSlotsStrided(LONG* __restrict frame, SIZE_T stride, const LONG* __restrict block, SIZE_T frames)
{
    for (SIZE_T j = 0; j < frames; ++j) {
        LONG* target = frame + j * stride;
        const LONG* sample = block + j * Slots;
        for (SIZE_T c = 0; c < Slots; ++c)
            target[c] = MixIntoSlotBranchless(target[c], sample[c] >> 8);
    }
}

template <class Container>
void MixRunFrames(LONG* __restrict frame, ULONG stride, ULONG slots, const UCHAR* __restrict source,
                  ULONG strideBytes, ULONG count)
{
    if (slots == 2 && strideBytes == 2 * Container::kBytes) {
        const SIZE_T done = wide::MixPairs(frame, stride, source, Container::kBytes, count);
        frame += done * stride;
        source += done * strideBytes;
        count -= static_cast<ULONG>(done);
    }
    if constexpr (Container::kBytes == 3) {
        if (slots == 2 && strideBytes == 2 * Container::kBytes) {
            ForEachConvertedPairBlock<Container>(source, count, [&](const LONG* block, SIZE_T first, SIZE_T frames) {
                MixSlotsStrided<2>(frame + first * stride, stride, block, frames);
            });
            return;
        }
    }
    if (slots == 2) {
        for (SIZE_T j = 0; j < count; ++j) {
            LONG* target = frame + j * stride;
            const UCHAR* sample = source + j * strideBytes;
            target[0] = MixIntoSlot(target[0], Container::ToMix(sample));
            target[1] = MixIntoSlot(target[1], Container::ToMix(sample + Container::kBytes));
        }
        return;
    }
    for (SIZE_T j = 0; j < count; ++j) {
        LONG* target = frame + j * stride;
        const UCHAR* sample = source + j * strideBytes;
        for (SIZE_T c = 0; c < slots; ++c)
            target[c] = MixIntoSlot(target[c], Container::ToMix(sample + c * Container::kBytes));
    }
}

template <class Container, bool Invert>
void ReadRunFrames(const LONG* __restrict frame, ULONG stride, ULONG slots, UCHAR* __restrict destination,
                   ULONG strideBytes, ULONG count)
{
    if (slots == 2 && strideBytes == 2 * Container::kBytes) {
        const SIZE_T done = wide::ReadPairs(frame, stride, destination, Container::kBytes, count, Invert);
        frame += done * stride;
        destination += done * strideBytes;
        count -= static_cast<ULONG>(done);
    }
    if (slots == 2) {
        for (ULONG j = 0; j < count; ++j) {
            const LONG* source = frame + static_cast<SIZE_T>(j) * stride;
            UCHAR* sample = destination + static_cast<SIZE_T>(j) * strideBytes;
            Container::template FromSlot<Invert>(source[0], sample);
            Container::template FromSlot<Invert>(source[1], sample + Container::kBytes);
        }
        return;
    }
    for (ULONG j = 0; j < count; ++j) {
        const LONG* source = frame + static_cast<SIZE_T>(j) * stride;
        UCHAR* sample = destination + static_cast<SIZE_T>(j) * strideBytes;
        for (ULONG c = 0; c < slots; ++c)
            Container::template FromSlot<Invert>(source[c], sample + c * Container::kBytes);
    }
}

inline BOOLEAN IsFlat(const RING_RUN& ring, ULONG strideBytes, ULONG containerBytes)
{
    return ring.Slots == ring.Stride && strideBytes == ring.Slots * containerBytes;
}

template <class Container>
void WriteRunToRing(const RING_RUN& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    const BOOLEAN flat = IsFlat(ring, strideBytes, Container::kBytes);
    ForEachPiece(ring.Frames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        LONG* target = ring.Base + static_cast<SIZE_T>(frame) * ring.Stride + ring.FirstSlot;
        const UCHAR* piece = source + static_cast<SIZE_T>(done) * strideBytes;
        if (flat)
            ConvertFlat<Container>(target, piece, static_cast<SIZE_T>(frames) * ring.Slots);
        else
            WriteRunFrames<Container>(target, ring.Stride, ring.Slots, piece, strideBytes, frames);
    });
}

template <class Container>
void MixRunToRing(const RING_RUN& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    const BOOLEAN flat = IsFlat(ring, strideBytes, Container::kBytes);
    ForEachPiece(ring.Frames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        LONG* target = ring.Base + static_cast<SIZE_T>(frame) * ring.Stride + ring.FirstSlot;
        const UCHAR* piece = source + static_cast<SIZE_T>(done) * strideBytes;
        if (flat)
            MixFlat<Container>(target, piece, static_cast<SIZE_T>(frames) * ring.Slots);
        else
            MixRunFrames<Container>(target, ring.Stride, ring.Slots, piece, strideBytes, frames);
    });
}

template <class Container, bool Invert>
void ReadRunFromRing(const RING_RUN& ring, ULONG start, UCHAR* destination, ULONG strideBytes, ULONG count)
{
    const BOOLEAN flat = IsFlat(ring, strideBytes, Container::kBytes);
    ForEachPiece(ring.Frames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        const LONG* source = ring.Base + static_cast<SIZE_T>(frame) * ring.Stride + ring.FirstSlot;
        UCHAR* piece = destination + static_cast<SIZE_T>(done) * strideBytes;
        if (flat)
            ConvertFlatBack<Container, Invert>(piece, source, static_cast<SIZE_T>(frames) * ring.Slots);
        else
            ReadRunFrames<Container, Invert>(source, ring.Stride, ring.Slots, piece, strideBytes, frames);
    });
}

// ---- stereo segments: a pin's two channels in slots 0-1, client frames without padding ----
// The common pin, moved one segment (a client piece up to the ring end) per call. Where the
// processor has the vector units the wide kernels take whole segments (transfer_wide.h); these
// portable forms, the run loops above, take them everywhere else.

template <class Container>
void WritePairSegmentPortable(LONG* frame, SIZE_T stride, const UCHAR* source, SIZE_T frames)
{
    WriteRunFrames<Container>(frame, static_cast<ULONG>(stride), 2, source, 2 * Container::kBytes,
                              static_cast<ULONG>(frames));
}

template <class Container>
void MixPairSegmentPortable(LONG* frame, SIZE_T stride, const UCHAR* source, SIZE_T frames)
{
    MixRunFrames<Container>(frame, static_cast<ULONG>(stride), 2, source, 2 * Container::kBytes,
                            static_cast<ULONG>(frames));
}

template <class Container, bool Invert>
void ReadPairSegmentPortable(const LONG* frame, SIZE_T stride, UCHAR* destination, SIZE_T frames)
{
    ReadRunFrames<Container, Invert>(frame, static_cast<ULONG>(stride), 2, destination, 2 * Container::kBytes,
                                     static_cast<ULONG>(frames));
}

// ---- planes: per-channel 32-bit buffers into consecutive slots ----

// Up to one plane per slot of the widest ring frame.
constexpr ULONG kMaxPlanes = 12;
static_assert(kMaxPlanes == wide::kKernelPlanes);

// Channels n .. n + Count - 1 of a per-channel client whose slots are FirstSlot .. FirstSlot +
// Count - 1 of one ring. Inversion (capture only) is a mask per plane: all ones negates, zero
// leaves the sample, applied as (x ^ m) - m so the loop has no branch.
struct PLANE_RUN {
    LONG* Planes[kMaxPlanes];
    ULONG InvertMasks[kMaxPlanes];
    ULONG FirstSlot;
    ULONG Count;
};

// The vector loops pay from a pair of planes on (two frames' pairs from one unpack); single
// planes stay with the scalar loops.
constexpr ULONG kWidePlanes = 2;

inline BOOLEAN WidePlanes(ULONG count)
{
    return count >= kWidePlanes && wide::HasSse2();
}

// The frames of a piece the vector kernels interleave, AVX2 where the caller's region is open.
inline SIZE_T InterleaveWide(BOOLEAN avx2, LONG* frame, SIZE_T stride, const LONG* const* planes, ULONG count,
                             SIZE_T frames)
{
    if (avx2)
        return wide::kInterleaveAvx2[count](frame, stride, planes, frames);
    return WidePlanes(count) ? wide::kInterleaveSse2[count](frame, stride, planes, frames) : 0;
}

// The per-frame loop over the planes is unrolled completely (the optimizer's own limit stops short
// of twelve), so each plane's pointer stays in a register.
#if defined(__GNUC__)
#define KESTREL_UNROLL_PLANES _Pragma("GCC unroll 12")
#else
#define KESTREL_UNROLL_PLANES
#endif

// Frame by frame over the Count planes (a compile-time count, so the frame's stores are one
// unrolled, contiguous group): the ring frame is written in order instead of once per channel.
template <ULONG Count>
void WritePlanesPiece(LONG* __restrict frame, ULONG stride, LONG* const* planes, ULONG done, ULONG frames,
                      BOOLEAN avx2)
{
    const LONG* source[Count];
    for (ULONG c = 0; c < Count; ++c)
        source[c] = planes[c] + done;
    SIZE_T j = InterleaveWide(avx2, frame, stride, source, Count, frames);
    for (; j < frames; ++j) {
        LONG* target = frame + j * stride;
        KESTREL_UNROLL_PLANES
        for (ULONG c = 0; c < Count; ++c)
            target[c] = source[c][j];
    }
}

// Mixing from the planes. A pair goes by the vector kernel into any frame width. Where the run
// fills whole ring frames (stride == Count), a block of frames is interleaved on the stack and
// mixed as contiguous 32-bit samples (the vector kernel, then the contiguous loop). Into
// wider frames, straight from the planes with the plane count fixed at compile time: every
// plane's pointer stays in a register and each frame's slots are one unrolled group.
constexpr ULONG kMixBlockFrames = 16;

template <ULONG Count>
void MixPlanesPiece(LONG* __restrict frame, ULONG stride, LONG* const* planes, ULONG done, ULONG frames,
                    BOOLEAN avx2)
{
    const LONG* source[Count];
    for (ULONG c = 0; c < Count; ++c)
        source[c] = planes[c] + done;
    if constexpr (Count == 2) {
        // A pair straight from the two planes, into any frame width.
        const SIZE_T done = wide::MixPlanePairSse41(frame, stride, source[0], source[1], frames);
        frame += done * stride;
        source[0] += done;
        source[1] += done;
        frames -= static_cast<ULONG>(done);
    }
    if (stride == Count) {
        LONG block[kMixBlockFrames * Count];
        for (SIZE_T first = 0; first < frames; first += kMixBlockFrames) {
            const SIZE_T blockFrames = frames - first < kMixBlockFrames ? frames - first : kMixBlockFrames;
            const LONG* blockSource[Count];
            for (ULONG c = 0; c < Count; ++c)
                blockSource[c] = source[c] + first;
            SIZE_T j = InterleaveWide(avx2, block, Count, blockSource, Count, blockFrames);
            for (; j < blockFrames; ++j) {
                KESTREL_UNROLL_PLANES
                for (ULONG c = 0; c < Count; ++c)
                    block[j * Count + c] = source[c][first + j];
            }
            // The block mixed eight slots at a time by the vector kernel, the rest one by one.
            LONG* target = frame + first * Count;
            const SIZE_T slots = blockFrames * Count;
            const SIZE_T mixed =
                2 * wide::MixPairs(target, 2, reinterpret_cast<const UCHAR*>(block), sizeof(LONG), slots / 2);
            MixSlotsFlat(target + mixed, block + mixed, slots - mixed);
        }
        return;
    }
    for (SIZE_T j = 0; j < frames; ++j) {
        LONG* target = frame + j * stride;
        KESTREL_UNROLL_PLANES
        for (ULONG c = 0; c < Count; ++c)
            target[c] = MixIntoSlotBranchless(target[c], source[c][j] >> 8);
    }
}

template <ULONG Count>
void ReadPlanesPiece(const LONG* __restrict frame, ULONG stride, LONG* const* planes, const ULONG* invertMasks,
                     ULONG done, ULONG frames, BOOLEAN)
{
    LONG* destination[Count];
    ULONG mask[Count];
    for (ULONG c = 0; c < Count; ++c) {
        destination[c] = planes[c] + done;
        mask[c] = invertMasks[c];
    }
    for (ULONG j = 0; j < frames; ++j) {
        const LONG* source = frame + static_cast<SIZE_T>(j) * stride;
        KESTREL_UNROLL_PLANES
        for (ULONG c = 0; c < Count; ++c)
            destination[c][j] = static_cast<LONG>((static_cast<ULONG>(source[c]) ^ mask[c]) - mask[c]);
    }
}

// Without inversion (the usual case) the masks stay out of the loop and out of the registers.
template <ULONG Count>
void ReadPlanesPlainPiece(const LONG* __restrict frame, ULONG stride, LONG* const* planes, const ULONG*, ULONG done,
                          ULONG frames, BOOLEAN avx2)
{
    LONG* destination[Count];
    for (ULONG c = 0; c < Count; ++c)
        destination[c] = planes[c] + done;
    SIZE_T j = avx2                ? wide::kDeinterleaveAvx2[Count](frame, stride, destination, frames)
               : WidePlanes(Count) ? wide::kDeinterleaveSse2[Count](frame, stride, destination, frames)
                                   : 0;
    for (; j < frames; ++j) {
        const LONG* source = frame + j * stride;
        KESTREL_UNROLL_PLANES
        for (ULONG c = 0; c < Count; ++c)
            destination[c][j] = source[c];
    }
}

// The last argument: the caller's Avx2Region is open (the AVX2 kernels may run).
using WritePlanesLoop = void (*)(LONG*, ULONG, LONG* const*, ULONG, ULONG, BOOLEAN);
using ReadPlanesLoop = void (*)(const LONG*, ULONG, LONG* const*, const ULONG*, ULONG, ULONG, BOOLEAN);

template <ULONG... Counts>
struct PLANE_LOOP_TABLE {
    static constexpr WritePlanesLoop Write[] = {nullptr, WritePlanesPiece<Counts>...};
    static constexpr WritePlanesLoop Mix[] = {nullptr, MixPlanesPiece<Counts>...};
    static constexpr ReadPlanesLoop Read[] = {nullptr, ReadPlanesPiece<Counts>...};
    static constexpr ReadPlanesLoop ReadPlain[] = {nullptr, ReadPlanesPlainPiece<Counts>...};
};
using PlaneLoops = PLANE_LOOP_TABLE<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12>;
static_assert(sizeof(PlaneLoops::Write) / sizeof(PlaneLoops::Write[0]) == kMaxPlanes + 1);

// One period of `count` frames of `planes` into slots firstSlot .. of ring frames, from ring frame
// `start` on, wrapping at the ring end.
inline void MovePlanes(WritePlanesLoop loop, LONG* const* planes, ULONG firstSlot, LONG* base, ULONG stride,
                       ULONG ringFrames, ULONG start, ULONG count, BOOLEAN avx2)
{
    ForEachPiece(ringFrames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        loop(base + static_cast<SIZE_T>(frame) * stride + firstSlot, stride, planes, done, frames, avx2);
    });
}

// The other way, `planeCount` planes; `invertMasks` nullptr where no plane is inverted.
inline void ReadPlanes(LONG* const* planes, ULONG planeCount, const ULONG* invertMasks, ULONG firstSlot,
                       const LONG* base, ULONG stride, ULONG ringFrames, ULONG start, ULONG count, BOOLEAN avx2)
{
    const ReadPlanesLoop loop = invertMasks != nullptr ? PlaneLoops::Read[planeCount] : PlaneLoops::ReadPlain[planeCount];
    ForEachPiece(ringFrames, start, count, [&](ULONG frame, ULONG frames, ULONG done) {
        loop(base + static_cast<SIZE_T>(frame) * stride + firstSlot, stride, planes, invertMasks, done, frames, avx2);
    });
}

inline void ReadPlanes(const PLANE_RUN& run, const LONG* base, ULONG stride, ULONG ringFrames, ULONG start,
                       ULONG count, BOOLEAN avx2)
{
    ULONG anyInverted = 0;
    for (ULONG c = 0; c < run.Count; ++c)
        anyInverted |= run.InvertMasks[c];
    ReadPlanes(run.Planes, run.Count, anyInverted != 0 ? run.InvertMasks : nullptr, run.FirstSlot, base, stride,
               ringFrames, start, count, avx2);
}

// ---- the loops of one container size, picked once per interleaved transfer ----

using RunWriteLoop = void (*)(const RING_RUN&, ULONG, const UCHAR*, ULONG, ULONG);
using RunReadLoop = void (*)(const RING_RUN&, ULONG, UCHAR*, ULONG, ULONG);

using PlayLoop = void (*)(const RING_CHANNEL&, ULONG, const UCHAR*, ULONG, ULONG);
using CaptureLoop = void (*)(const RING_CHANNEL&, ULONG, UCHAR*, ULONG, ULONG);

struct CONTAINER_LOOPS {
    ULONG Bytes;
    PlayLoop Write;
    PlayLoop Mix;
    CaptureLoop Read;
    CaptureLoop ReadInverted;
    RunWriteLoop WriteRun;
    RunWriteLoop MixRun;
    RunReadLoop ReadRun;
    RunReadLoop ReadRunInverted;
    wide::PairWriteSegment WritePairs;
    wide::PairWriteSegment MixPairs;
    wide::PairReadSegment ReadPairs;
    wide::PairReadSegment ReadPairsInverted;
};

template <class Container>
constexpr CONTAINER_LOOPS LoopsOf()
{
    return {Container::kBytes,
            WriteToRing<Container>,
            MixToRing<Container>,
            ReadFromRing<Container, false>,
            ReadFromRing<Container, true>,
            WriteRunToRing<Container>,
            MixRunToRing<Container>,
            ReadRunFromRing<Container, false>,
            ReadRunFromRing<Container, true>,
            WritePairSegmentPortable<Container>,
            MixPairSegmentPortable<Container>,
            ReadPairSegmentPortable<Container, false>,
            ReadPairSegmentPortable<Container, true>};
}

constexpr CONTAINER_LOOPS kContainerLoops[] = {LoopsOf<Pcm16>(), LoopsOf<Pcm24>(), LoopsOf<Pcm32>()};

// The loops for a format of `channels` channels in frames of `blockAlign` bytes: the container
// is blockAlign / channels bytes (rounded down; the rest of the frame is padding). nullptr for a
// size the engine does not carry. Found by comparison, without a division on the hot path.
inline const CONTAINER_LOOPS* LoopsForFrame(ULONG blockAlign, ULONG channels)
{
    for (const CONTAINER_LOOPS& loops : kContainerLoops) {
        if (loops.Bytes * channels <= blockAlign && blockAlign < (loops.Bytes + 1) * channels)
            return &loops;
    }
    return nullptr;
}

// The stereo segment kernels of a container and ring frame width, picked once per transfer: the
// wide ones where the processor has them, the portable ones otherwise.
inline wide::PairWriteSegment WritePairSegmentFor(const CONTAINER_LOOPS& loops, SIZE_T stride)
{
    const wide::PairWriteSegment kernel = wide::PickWritePairSegment(loops.Bytes, stride);
    return kernel != nullptr ? kernel : loops.WritePairs;
}

inline wide::PairWriteSegment MixPairSegmentFor(const CONTAINER_LOOPS& loops, SIZE_T stride)
{
    const wide::PairWriteSegment kernel = wide::PickMixPairSegment(loops.Bytes, stride);
    return kernel != nullptr ? kernel : loops.MixPairs;
}

inline wide::PairReadSegment ReadPairSegmentFor(const CONTAINER_LOOPS& loops, SIZE_T stride, BOOLEAN invert)
{
    const wide::PairReadSegment kernel = wide::PickReadPairSegment(loops.Bytes, stride, invert);
    return kernel != nullptr ? kernel : invert ? loops.ReadPairsInverted : loops.ReadPairs;
}

}  // namespace kestrel::transfer
