#pragma once
// Geometry of the DMA rings: the buffers allocated for them, the bytes per frame and the
// registers of each ring, how a size-register reading becomes a frame position, where the client
// cursors start, and the 100-ns time base of the period records. Every ring holds kRingPeriods
// periods of P frames (1 <= P <= kMaxPeriodFrames); a frame is one 32-bit slot per channel.
//
// Constants only, usable at any IRQL. DMA start and stop, the position readers, the interrupt
// routine, the rate measurement and the transfers all take their sizes from here.

#include "board/envy24_hardware.h"
#include "board/envy24_registers.h"

namespace kestrel::dma {

// One sample slot; also the unit the engines count in.
constexpr ULONG kSlotBytes = 4;

// Slots per frame of each ring.
constexpr ULONG kEnvy24PlaybackSlots = kPlaybackSlots;  // slots 0-9
constexpr ULONG kEnvy24CaptureSlots = kCaptureSlots;    // slots 0-11
constexpr ULONG kEnvy24HtPlaybackSlots = 8;             // slots 0-7
constexpr ULONG kEnvy24HtPairSlots = 2;  // Envy24HT capture (0-1) and the two digital rings (8-9)

constexpr ULONG kEnvy24PlaybackFrameBytes = kEnvy24PlaybackSlots * kSlotBytes;
constexpr ULONG kEnvy24CaptureFrameBytes = kEnvy24CaptureSlots * kSlotBytes;
constexpr ULONG kEnvy24HtPlaybackFrameBytes = kEnvy24HtPlaybackSlots * kSlotBytes;
constexpr ULONG kEnvy24HtPairFrameBytes = kEnvy24HtPairSlots * kSlotBytes;
static_assert(kEnvy24PlaybackFrameBytes == 40 && kEnvy24CaptureFrameBytes == 48);
static_assert(kEnvy24HtPlaybackFrameBytes == 32 && kEnvy24HtPairFrameBytes == 8);

constexpr ULONG PeriodBytes(ULONG frameBytes, ULONG periodFrames) { return frameBytes * periodFrames; }
constexpr ULONG RingBytes(ULONG frameBytes, ULONG periodFrames) { return kRingPeriods * frameBytes * periodFrames; }
// The ring at the largest period: what start, stop and the rate measurement clear or cover.
constexpr ULONG FullRingBytes(ULONG frameBytes) { return RingBytes(frameBytes, kMaxPeriodFrames); }

// Allocation sizes, shared by both controllers. The Envy24's rings at the largest period fill
// the playback and capture buffers exactly; the Envy24HT's fit inside them.
constexpr ULONG kPlaybackBufferBytes = 0x14000;
constexpr ULONG kCaptureBufferBytes = 0x18000;
constexpr ULONG kDigitalBufferBytes = 0x4000;  // Envy24HT only, one per digital ring
static_assert(FullRingBytes(kEnvy24PlaybackFrameBytes) == 81920);  // 160 * 512
static_assert(FullRingBytes(kEnvy24PlaybackFrameBytes) == kPlaybackBufferBytes);
static_assert(FullRingBytes(kEnvy24CaptureFrameBytes) == kCaptureBufferBytes);  // 192 * 512
static_assert(FullRingBytes(kEnvy24HtPlaybackFrameBytes) == 0x10000);           // 128 * 512
static_assert(FullRingBytes(kEnvy24HtPlaybackFrameBytes) <= kPlaybackBufferBytes);
static_assert(FullRingBytes(kEnvy24HtPairFrameBytes) == kDigitalBufferBytes);   // 32 * 512

// The highest physical address a ring buffer may have: the buffers come from the first 256 MB.
constexpr LONGLONG kHighestDmaAddress = 0x0FFFFFFF;

// Frame size and DMA registers of one ring. The size register holds ring words - 1, the count
// register period words - 1; both are CountBytes wide.
struct RING_LAYOUT {
    ULONG FrameBytes;
    ULONG AddressRegister;
    ULONG SizeRegister;
    ULONG CountRegister;
    ULONG CountBytes;
};

constexpr RING_LAYOUT kEnvy24Playback = {kEnvy24PlaybackFrameBytes, envy24::kMtPlaybackAddress,
                                         envy24::kMtPlaybackSize, envy24::kMtPlaybackCount, 2};
constexpr RING_LAYOUT kEnvy24Capture = {kEnvy24CaptureFrameBytes, envy24::kMtCaptureAddress,
                                        envy24::kMtCaptureSize, envy24::kMtCaptureCount, 2};
constexpr RING_LAYOUT kEnvy24HtPlayback = {kEnvy24HtPlaybackFrameBytes, envy24::kMtPlaybackAddress,
                                           envy24::kMtPlaybackSize, envy24::kHtMtPlaybackCount, 4};
constexpr RING_LAYOUT kEnvy24HtCapture = {kEnvy24HtPairFrameBytes, envy24::kMtCaptureAddress,
                                          envy24::kMtCaptureSize, envy24::kMtCaptureCount, 2};
constexpr RING_LAYOUT kEnvy24HtDigitalCapture = {kEnvy24HtPairFrameBytes, envy24::kHtMtDigitalCaptureAddress,
                                                 envy24::kHtMtDigitalCaptureSize,
                                                 envy24::kHtMtDigitalCaptureCount, 2};
constexpr RING_LAYOUT kEnvy24HtDigitalPlayback = {kEnvy24HtPairFrameBytes, envy24::kHtMtDigitalPlaybackAddress,
                                                  envy24::kHtMtDigitalPlaybackSize,
                                                  envy24::kHtMtDigitalPlaybackCount, 2};

// Reading a size register while its engine runs gives the words still to transfer in the ring,
// minus 1. An idle engine reads all ones: 0xFFFF in the 16-bit registers, the low 24 bits of the
// Envy24HT's 32-bit playback size register.
constexpr ULONG kIdleCount = 0xFFFF;
constexpr ULONG kHtPlaybackCountMask = 0xFFFFFF;
constexpr ULONG kHtPlaybackIdleCount = kHtPlaybackCountMask;
// The Envy24HT playback position counts whole frames from that reading: words >> 3, kept to the
// bits the reading has left, and the result kept to 27 bits.
constexpr ULONG kHtPlaybackWordsPerFrameShift = 3;
constexpr ULONG kHtPlaybackFrameCountMask = kHtPlaybackCountMask >> kHtPlaybackWordsPerFrameShift;
constexpr LONG kHtPlaybackPositionMask = 0x7FFFFFF;
static_assert((kSlotBytes << kHtPlaybackWordsPerFrameShift) == kEnvy24HtPlaybackFrameBytes);
static_assert(kHtPlaybackFrameCountMask == 0x1FFFFF);

// Client cursors at a start: writers three periods ahead of the engines, readers six frames
// behind that point. The deferred procedure pulls a reader back to the same lag.
constexpr ULONG kWriteLeadPeriods = 3;
constexpr LONG kReadCursorLag = 6;

// Time base of the period records and the rate measurement: 100-ns units, as the kernel's
// sleeps and system time use them; nanoseconds for the KS clock.
constexpr LONGLONG kUnitsPerSecond100ns = 10000000;
constexpr LONGLONG kNanosecondsPerSecond = 1000000000;

}  // namespace kestrel::dma
