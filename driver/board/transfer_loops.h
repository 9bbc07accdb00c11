#pragma once
// The copy loops of the transfer engine: one channel, or one run of adjacent slots, of one period
// between a client buffer and a ring, wrapping at the ring end. One template per container and
// direction; the caller picks the instantiation once per channel (container and phase inversion),
// so the loops carry no per-sample decisions. Callable at any IRQL: they touch only the memory
// they are given.

#include <ntddk.h>

#include "board/transfer_convert.h"

namespace kestrel::transfer {

// One channel's place in a ring: slot `slot` of frames of `stride` slots, `frames` frames long.
struct RING_CHANNEL {
    LONG* Base;
    ULONG Stride;
    ULONG Slot;
    ULONG Frames;
};

// Client side of one channel: samples `strideBytes` apart.
struct CLIENT_CHANNEL {
    PUCHAR Data;
    ULONG StrideBytes;
};

// Copies `count` samples into consecutive ring frames from `start` on, wrapping at the ring end.
template <class Container>
void WriteToRing(const RING_CHANNEL& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    while (count > 0) {
        const ULONG chunk = count < ring.Frames - start ? count : ring.Frames - start;
        LONG* slot = ring.Base + static_cast<SIZE_T>(start) * ring.Stride + ring.Slot;
        for (ULONG j = 0; j < chunk; ++j) {
            *slot = Container::ToSlot(source);
            slot += ring.Stride;
            source += strideBytes;
        }
        count -= chunk;
        start = 0;
    }
}

// One slot mixed with a compare-exchange loop (see MixToRing).
inline void MixSlot(volatile LONG* slot, LONG value24)
{
    LONG old = *slot;
    for (;;) {
        const LONG seen = InterlockedCompareExchange(slot, MixIntoSlot(old, value24), old);
        if (seen == old)
            return;
        old = seen;
    }
}

// Two adjacent slots, 8-byte aligned, mixed with one 64-bit compare-exchange: half the locked
// operations of slot-by-slot mixing, with the same guarantee (the low slot is the first one).
inline void MixSlotPair(volatile LONGLONG* pair, LONG first24, LONG second24)
{
    LONGLONG old = *pair;
    for (;;) {
        const ULONG first = static_cast<ULONG>(MixIntoSlot(static_cast<LONG>(static_cast<ULONG>(old)), first24));
        const ULONG second = static_cast<ULONG>(
            MixIntoSlot(static_cast<LONG>(static_cast<ULONG>(static_cast<ULONGLONG>(old) >> 32)), second24));
        const LONGLONG desired = static_cast<LONGLONG>((static_cast<ULONGLONG>(second) << 32) | first);
        const LONGLONG seen = InterlockedCompareExchange64(pair, desired, old);
        if (seen == old)
            return;
        old = seen;
    }
}

// The same, adding into the ring. Two mixing clients may run on two processors at once (a render
// pin's Process beside the deferred procedure); each slot is updated with a compare-exchange loop,
// so neither client's read-modify-write can overwrite the other's sum, and the hot path takes no
// lock. Without contention the loop runs once per sample.
template <class Container>
void MixToRing(const RING_CHANNEL& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    while (count > 0) {
        const ULONG chunk = count < ring.Frames - start ? count : ring.Frames - start;
        volatile LONG* slot = ring.Base + static_cast<SIZE_T>(start) * ring.Stride + ring.Slot;
        for (ULONG j = 0; j < chunk; ++j) {
            MixSlot(slot, Container::ToMix(source));
            slot += ring.Stride;
            source += strideBytes;
        }
        count -= chunk;
        start = 0;
    }
}

template <class Container, bool Invert>
void ReadFromRing(const RING_CHANNEL& ring, ULONG start, UCHAR* destination, ULONG strideBytes, ULONG count)
{
    while (count > 0) {
        const ULONG chunk = count < ring.Frames - start ? count : ring.Frames - start;
        const LONG* slot = ring.Base + static_cast<SIZE_T>(start) * ring.Stride + ring.Slot;
        for (ULONG j = 0; j < chunk; ++j) {
            Container::template FromSlot<Invert>(*slot, destination);
            slot += ring.Stride;
            destination += strideBytes;
        }
        count -= chunk;
        start = 0;
    }
}

// Contiguous conversions in fixed blocks: the block loop has a known trip count and unaliased
// pointers, so the compiler turns each block into vector instructions; the tail goes one by one.
constexpr SIZE_T kConvertBlock = 8;

// Packed 24-bit samples inside a block are read as 32-bit words: the word at a sample holds the
// sample in its low three bytes (the fourth is the next sample's, shifted out), and the last
// sample of the block is read from the word that ends with it, so no read leaves the block.
inline ULONG LoadWord(const UCHAR* p)
{
    ULONG word;
    RtlCopyMemory(&word, p, sizeof(word));
    return word;
}

inline void StoreWord(UCHAR* p, ULONG word)
{
    RtlCopyMemory(p, &word, sizeof(word));
}

template <class Container>
void ConvertFlat(LONG* __restrict slots, const UCHAR* __restrict source, SIZE_T samples)
{
    SIZE_T i = 0;
    for (; i + kConvertBlock <= samples; i += kConvertBlock) {
        if constexpr (Container::kBytes == 3) {
            const UCHAR* block = source + i * 3;
            for (SIZE_T b = 0; b + 1 < kConvertBlock; ++b)
                slots[i + b] = static_cast<LONG>(LoadWord(block + 3 * b) << 8);
            slots[i + kConvertBlock - 1] = static_cast<LONG>(LoadWord(block + 3 * (kConvertBlock - 1) - 1) & 0xFFFFFF00u);
        } else {
            for (SIZE_T b = 0; b < kConvertBlock; ++b)
                slots[i + b] = Container::ToSlot(source + (i + b) * Container::kBytes);
        }
    }
    for (; i < samples; ++i)
        slots[i] = Container::ToSlot(source + i * Container::kBytes);
}

template <class Container, bool Invert>
void ConvertFlatBack(UCHAR* __restrict destination, const LONG* __restrict slots, SIZE_T samples)
{
    SIZE_T i = 0;
    for (; i + kConvertBlock <= samples; i += kConvertBlock) {
        if constexpr (Container::kBytes == 3) {
            // Each word store writes one byte too many, which the next sample's store replaces;
            // the last sample of the block is stored byte by byte.
            UCHAR* block = destination + i * 3;
            for (SIZE_T b = 0; b + 1 < kConvertBlock; ++b) {
                const ULONG value = Invert ? 0u - static_cast<ULONG>(slots[i + b]) : static_cast<ULONG>(slots[i + b]);
                StoreWord(block + 3 * b, value >> 8);
            }
            Container::template FromSlot<Invert>(slots[i + kConvertBlock - 1], block + 3 * (kConvertBlock - 1));
        } else {
            for (SIZE_T b = 0; b < kConvertBlock; ++b)
                Container::template FromSlot<Invert>(slots[i + b], destination + (i + b) * Container::kBytes);
        }
    }
    for (; i < samples; ++i)
        Container::template FromSlot<Invert>(slots[i], destination + i * Container::kBytes);
}

// A run of consecutive slots (a pin whose channels land side by side in the ring frame) moves
// frame by frame; when the run fills the whole ring frame and the client frame has no padding,
// both sides are contiguous and the span moves as one flat loop the compiler can vectorize.
struct RING_RUN {
    LONG* Base;
    ULONG Stride;
    ULONG FirstSlot;
    ULONG Slots;
    ULONG Frames;
};

template <class Container>
void WriteRunToRing(const RING_RUN& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    const BOOLEAN flat = ring.Slots == ring.Stride && strideBytes == ring.Slots * Container::kBytes;
    while (count > 0) {
        const ULONG chunk = count < ring.Frames - start ? count : ring.Frames - start;
        LONG* frame = ring.Base + static_cast<SIZE_T>(start) * ring.Stride + ring.FirstSlot;
        if (flat) {
            const SIZE_T samples = static_cast<SIZE_T>(chunk) * ring.Slots;
            if constexpr (Container::kSameAsSlot)
                RtlCopyMemory(frame, source, samples * sizeof(LONG));
            else
                ConvertFlat<Container>(frame, source, samples);
            source += static_cast<SIZE_T>(chunk) * strideBytes;
        } else if (ring.Slots == 2) {
            // A stereo pin, the common case, with both samples of a frame in one step.
            for (ULONG j = 0; j < chunk; ++j) {
                frame[0] = Container::ToSlot(source);
                frame[1] = Container::ToSlot(source + Container::kBytes);
                frame += ring.Stride;
                source += strideBytes;
            }
        } else {
            for (ULONG j = 0; j < chunk; ++j) {
                for (ULONG c = 0; c < ring.Slots; ++c)
                    frame[c] = Container::ToSlot(source + c * Container::kBytes);
                frame += ring.Stride;
                source += strideBytes;
            }
        }
        count -= chunk;
        start = 0;
    }
}

template <class Container, bool Invert>
void ReadRunFromRing(const RING_RUN& ring, ULONG start, UCHAR* destination, ULONG strideBytes, ULONG count)
{
    const BOOLEAN flat = ring.Slots == ring.Stride && strideBytes == ring.Slots * Container::kBytes;
    while (count > 0) {
        const ULONG chunk = count < ring.Frames - start ? count : ring.Frames - start;
        const LONG* frame = ring.Base + static_cast<SIZE_T>(start) * ring.Stride + ring.FirstSlot;
        if (flat) {
            const SIZE_T samples = static_cast<SIZE_T>(chunk) * ring.Slots;
            if constexpr (Container::kSameAsSlot && !Invert)
                RtlCopyMemory(destination, frame, samples * sizeof(LONG));
            else
                ConvertFlatBack<Container, Invert>(destination, frame, samples);
            destination += static_cast<SIZE_T>(chunk) * strideBytes;
        } else if (ring.Slots == 2) {
            for (ULONG j = 0; j < chunk; ++j) {
                Container::template FromSlot<Invert>(frame[0], destination);
                Container::template FromSlot<Invert>(frame[1], destination + Container::kBytes);
                frame += ring.Stride;
                destination += strideBytes;
            }
        } else {
            for (ULONG j = 0; j < chunk; ++j) {
                for (ULONG c = 0; c < ring.Slots; ++c)
                    Container::template FromSlot<Invert>(frame[c], destination + c * Container::kBytes);
                frame += ring.Stride;
                destination += strideBytes;
            }
        }
        count -= chunk;
        start = 0;
    }
}

// A run mixed pair by pair; a slot left over at either end of a frame goes alone.
template <class Container>
void MixRunToRing(const RING_RUN& ring, ULONG start, const UCHAR* source, ULONG strideBytes, ULONG count)
{
    while (count > 0) {
        const ULONG chunk = count < ring.Frames - start ? count : ring.Frames - start;
        LONG* frame = ring.Base + static_cast<SIZE_T>(start) * ring.Stride + ring.FirstSlot;
        for (ULONG j = 0; j < chunk; ++j) {
            ULONG c = 0;
            if (reinterpret_cast<ULONG_PTR>(frame) & (sizeof(LONGLONG) - 1)) {
                MixSlot(frame, Container::ToMix(source));
                c = 1;
            }
            for (; c + 1 < ring.Slots; c += 2) {
                MixSlotPair(reinterpret_cast<volatile LONGLONG*>(frame + c), Container::ToMix(source + c * Container::kBytes),
                            Container::ToMix(source + (c + 1) * Container::kBytes));
            }
            if (c < ring.Slots)
                MixSlot(frame + c, Container::ToMix(source + c * Container::kBytes));
            frame += ring.Stride;
            source += strideBytes;
        }
        count -= chunk;
        start = 0;
    }
}

using RunWriteLoop = void (*)(const RING_RUN&, ULONG, const UCHAR*, ULONG, ULONG);
using RunReadLoop = void (*)(const RING_RUN&, ULONG, UCHAR*, ULONG, ULONG);

using PlayLoop = void (*)(const RING_CHANNEL&, ULONG, const UCHAR*, ULONG, ULONG);
using CaptureLoop = void (*)(const RING_CHANNEL&, ULONG, UCHAR*, ULONG, ULONG);

// The loops of one container size, picked once per transfer.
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
            ReadRunFromRing<Container, true>};
}

constexpr CONTAINER_LOOPS kContainerLoops[] = {LoopsOf<Pcm16>(), LoopsOf<Pcm24>(), LoopsOf<Pcm32>()};

// The loops for a container of `bytes` bytes, or nullptr for a size the engine does not carry.
inline const CONTAINER_LOOPS* LoopsForContainer(ULONG bytes)
{
    for (const CONTAINER_LOOPS& loops : kContainerLoops) {
        if (loops.Bytes == bytes)
            return &loops;
    }
    return nullptr;
}

}  // namespace kestrel::transfer
