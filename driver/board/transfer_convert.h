#pragma once
// Sample conversions between client containers and ring slots. A ring slot is a signed 32-bit
// sample with the audio left-justified; clients hand over 16-bit, packed 24-bit or 32-bit
// little-endian samples. One type per container; the copy loops (transfer_loops.h) are templates
// over these. Callable at any IRQL: they touch only the memory they are given.

#include <ntddk.h>

namespace kestrel::transfer {

constexpr LONG kMixMax = 0x7FFFFF;
constexpr LONG kMixMin = -0x800000;

struct Pcm16 {
    static constexpr ULONG kBytes = 2;
    static constexpr bool kSameAsSlot = false;
    static LONG Load(const UCHAR* source)
    {
        SHORT sample;
        RtlCopyMemory(&sample, source, sizeof(sample));
        return sample;
    }
    static LONG ToSlot(const UCHAR* source) { return static_cast<LONG>(static_cast<ULONG>(Load(source)) << 16); }
    static LONG ToMix(const UCHAR* source) { return Load(source) * 256; }
    // The upper half of the slot; inverted, that half is negated as a 16-bit value.
    template <bool Invert>
    static void FromSlot(LONG slot, UCHAR* destination)
    {
        USHORT upper = static_cast<USHORT>(static_cast<ULONG>(slot) >> 16);
        if constexpr (Invert)
            upper = static_cast<USHORT>(0u - upper);
        RtlCopyMemory(destination, &upper, sizeof(upper));
    }
};

struct Pcm24 {
    static constexpr ULONG kBytes = 3;
    static constexpr bool kSameAsSlot = false;
    static LONG ToSlot(const UCHAR* source)
    {
        return static_cast<LONG>((static_cast<ULONG>(source[2]) << 24) | (static_cast<ULONG>(source[1]) << 16) |
                                 (static_cast<ULONG>(source[0]) << 8));
    }
    static LONG ToMix(const UCHAR* source) { return ToSlot(source) >> 8; }
    template <bool Invert>
    static void FromSlot(LONG slot, UCHAR* destination)
    {
        ULONG value = static_cast<ULONG>(slot);
        if constexpr (Invert)
            value = 0u - value;
        destination[0] = static_cast<UCHAR>(value >> 8);
        destination[1] = static_cast<UCHAR>(value >> 16);
        destination[2] = static_cast<UCHAR>(value >> 24);
    }
    // Two samples (6 bytes) into two slots with one 8-byte read and one 8-byte write. The read
    // takes two bytes past the pair: the caller keeps it inside the client's data.
    static void PairToSlots(const UCHAR* source, LONG* slots)
    {
        ULONGLONG word;
        RtlCopyMemory(&word, source, sizeof(word));
        const ULONGLONG pair = ((word & 0xFFFFFFull) << 8) | ((word & 0xFFFFFF000000ull) << 16);
        RtlCopyMemory(slots, &pair, sizeof(pair));
    }
    // Four slots into four packed samples (12 bytes) with an 8-byte and a 4-byte write.
    template <bool Invert>
    static void QuadFromSlots(const LONG* slots, UCHAR* destination)
    {
        ULONG value[4];
        for (ULONG i = 0; i < 4; ++i) {
            value[i] = static_cast<ULONG>(slots[i]);
            if constexpr (Invert)
                value[i] = 0u - value[i];
            value[i] >>= 8;
        }
        const ULONGLONG low = static_cast<ULONGLONG>(value[0]) | (static_cast<ULONGLONG>(value[1]) << 24) |
                              (static_cast<ULONGLONG>(value[2]) << 48);
        const ULONG high = (value[2] >> 16) | (value[3] << 8);
        RtlCopyMemory(destination, &low, sizeof(low));
        RtlCopyMemory(destination + sizeof(low), &high, sizeof(high));
    }
};

struct Pcm32 {
    static constexpr ULONG kBytes = 4;
    static constexpr bool kSameAsSlot = true;  // the container is the slot: a plain copy
    static LONG ToSlot(const UCHAR* source)
    {
        LONG sample;
        RtlCopyMemory(&sample, source, sizeof(sample));
        return sample;
    }
    static LONG ToMix(const UCHAR* source) { return ToSlot(source) >> 8; }
    template <bool Invert>
    static void FromSlot(LONG slot, UCHAR* destination)
    {
        ULONG value = static_cast<ULONG>(slot);
        if constexpr (Invert)
            value = 0u - value;
        RtlCopyMemory(destination, &value, sizeof(value));
    }
};

// The saturating mix: both sides as 24-bit values, clamped, left-justified again.
inline LONG MixIntoSlot(LONG slot, LONG value24)
{
    LONG sum = (slot >> 8) + value24;
    if (sum > kMixMax)
        sum = kMixMax;
    else if (sum < kMixMin)
        sum = kMixMin;
    return static_cast<LONG>(static_cast<ULONG>(sum) << 8);
}

// The same rule as MixIntoSlot with the clamp as masks, for the loops the compiler vectorizes.
inline LONG MixIntoSlotBranchless(LONG slot, LONG value24)
{
    const LONG sum = (slot >> 8) + value24;
    const LONG above = -static_cast<LONG>(sum > kMixMax);
    const LONG below = -static_cast<LONG>(sum < kMixMin);
    const LONG clamped = (sum & ~(above | below)) | (kMixMax & above) | (kMixMin & below);
    return static_cast<LONG>(static_cast<ULONG>(clamped) << 8);
}

}  // namespace kestrel::transfer
