// The transfer engine: one period of audio between a client and the DMA rings. ASIO and GSIF hand
// over one 32-bit buffer per channel (channel set of cursors); KS wave pins hand over interleaved
// frames in two pieces (stream set). Channels reach their ring slot through the model's slot maps;
// a pin's channels are shifted by the first channel of its filter's channel group.
//
// DISPATCH_LEVEL: the cursors are read with interlocked reads and only the deferred procedure
// moves them. The span written is the period after the playing one and the span the deferred
// procedure clears is the one before, so the two never meet. Mixing transfers hold the board's
// mix lock (transfer_mix_lock.h); the others take no lock.

#include "board/dma_layout.h"
#include "board/envy24_hardware.h"
#include "board/transfer_loops.h"
#include "board/transfer_mix_lock.h"

using namespace kestrel;
using namespace kestrel::transfer;

// The stereo pin's path is written as small steps that must all inline into the operation (left
// to itself, the optimizer outlined some of them and the path's instructions grew by half).
#if defined(__GNUC__)
#define KESTREL_INLINE inline __attribute__((always_inline))
#else
#define KESTREL_INLINE inline
#endif

namespace {

// Frame strides of the rings, in slots.
constexpr ULONG kEnvy24PlaybackStride = dma::kEnvy24PlaybackSlots;
constexpr ULONG kEnvy24CaptureStride = dma::kEnvy24CaptureSlots;
constexpr ULONG kEnvy24HtPlaybackStride = dma::kEnvy24HtPlaybackSlots;
constexpr ULONG kEnvy24HtPairStride = dma::kEnvy24HtPairSlots;
// Envy24HT slots that live in the separate digital rings.
constexpr ULONG kHtLastAnalogPlaybackSlot = 7;
constexpr ULONG kHtLastAnalogCaptureSlot = 1;
constexpr ULONG kHtDigitalSlotBase = 8;

// Channel-group identifiers of the filters and the first channel each one starts at.
struct GROUP_FIRST_CHANNEL {
    ULONG GroupId;
    ULONG FirstChannel;
};
constexpr GROUP_FIRST_CHANNEL kGroupFirstChannels[] = {{3, 2}, {4, 4}, {5, 6}, {6, 8}, {15, 10}};

// The same as a table by identifier, so a transfer looks its group up with one read.
constexpr ULONG kGroupIds = 16;
struct FIRST_CHANNEL_TABLE {
    UCHAR ByGroup[kGroupIds];
};
constexpr FIRST_CHANNEL_TABLE MakeFirstChannelTable()
{
    FIRST_CHANNEL_TABLE table = {};
    for (const GROUP_FIRST_CHANNEL& group : kGroupFirstChannels)
        table.ByGroup[group.GroupId] = static_cast<UCHAR>(group.FirstChannel);
    return table;
}
constexpr FIRST_CHANNEL_TABLE kFirstChannels = MakeFirstChannelTable();

ULONG FirstChannelOf(ULONG groupId)
{
    return groupId < kGroupIds ? kFirstChannels.ByGroup[groupId] : 0;
}

ULONG WrapStart(LONG cursor, ULONG ringFrames)
{
    const ULONG start = static_cast<ULONG>(cursor);
    return start < ringFrames ? start : start % ringFrames;
}

}  // namespace

namespace kestrel::transfer {

// One side of a transfer: which ring a slot lives in, and where the span starts.
struct RING_TARGET {
    RING_CHANNEL Channel;
    ULONG Start;
    BOOLEAN Valid;
};

}  // namespace kestrel::transfer

namespace {

// The ring, slot and start frame of a slot number (after the channel-group shift): the Envy24HT
// digital pair ring, or the main ring whose frames are mainStride slots.
RING_TARGET RingTarget(BOOLEAN envy24ht, const DMA_BUFFER& main, const DMA_BUFFER& digital, ULONG mainStride,
                       ULONG slot, LONG mainCursor, LONG digitalCursor, ULONG periodFrames, BOOLEAN digitalRing)
{
    const ULONG ringFrames = kRingPeriods * periodFrames;
    const BOOLEAN useDigital = envy24ht && digitalRing;
    const DMA_BUFFER& ring = useDigital ? digital : main;
    const ULONG stride = useDigital ? kEnvy24HtPairStride : mainStride;
    RING_TARGET target = {};
    target.Channel = {static_cast<LONG*>(ring.Virtual), stride, slot, ringFrames};
    target.Start = WrapStart(useDigital ? digitalCursor : mainCursor, ringFrames);
    target.Valid = ring.Virtual != nullptr && slot < stride;
    return target;
}

RING_TARGET PlaybackTarget(BOOLEAN envy24ht, const DMA_BUFFER& main, const DMA_BUFFER& digital, ULONG slot,
                           LONG mainCursor, LONG digitalCursor, ULONG periodFrames, BOOLEAN digitalRing)
{
    return RingTarget(envy24ht, main, digital, envy24ht ? kEnvy24HtPlaybackStride : kEnvy24PlaybackStride, slot,
                      mainCursor, digitalCursor, periodFrames, digitalRing);
}

RING_TARGET CaptureTarget(BOOLEAN envy24ht, const DMA_BUFFER& main, const DMA_BUFFER& digital, ULONG slot,
                          LONG mainCursor, LONG digitalCursor, ULONG periodFrames, BOOLEAN digitalRing)
{
    return RingTarget(envy24ht, main, digital, envy24ht ? kEnvy24HtPairStride : kEnvy24CaptureStride, slot,
                      mainCursor, digitalCursor, periodFrames, digitalRing);
}

// The two client pieces of an interleaved transfer, cut to one period in total.
struct PIECES {
    const UCHAR* First;
    const UCHAR* Second;
    ULONG FirstFrames;
    ULONG SecondFrames;
};

KESTREL_INLINE PIECES CutToPeriod(const void* first, const void* second, ULONG firstFrames, ULONG secondFrames, ULONG periodFrames)
{
    PIECES pieces = {static_cast<const UCHAR*>(first), static_cast<const UCHAR*>(second), firstFrames, secondFrames};
    if (pieces.FirstFrames > periodFrames)
        pieces.FirstFrames = periodFrames;
    if (pieces.SecondFrames > periodFrames - pieces.FirstFrames)
        pieces.SecondFrames = periodFrames - pieces.FirstFrames;
    return pieces;
}

void PlayPieces(PlayLoop loop, const RING_TARGET& target, const PIECES& pieces, ULONG channelOffset, ULONG blockAlign)
{
    if (pieces.First != nullptr && pieces.FirstFrames > 0)
        loop(target.Channel, target.Start, pieces.First + channelOffset, blockAlign, pieces.FirstFrames);
    if (pieces.Second != nullptr && pieces.SecondFrames > 0)
        loop(target.Channel, (target.Start + pieces.FirstFrames) % target.Channel.Frames, pieces.Second + channelOffset,
             blockAlign, pieces.SecondFrames);
}

// The run of a pin whose channels 0 .. channels - 1 sit in consecutive slots of one ring frame.
BOOLEAN FormsRun(const USHORT* slotMap, ULONG mapEntries, ULONG shift, ULONG channels, const RING_TARGET& first,
                 RING_RUN* run)
{
    if (!first.Valid || channels > mapEntries || first.Channel.Slot + channels > first.Channel.Stride)
        return FALSE;
    for (ULONG k = 1; k < channels; ++k) {
        if (slotMap[k] + shift != first.Channel.Slot + k)
            return FALSE;
    }
    *run = {first.Channel.Base, first.Channel.Stride, first.Channel.Slot, channels, first.Channel.Frames};
    return TRUE;
}

// The segments of an interleaved period: each client piece in turn, cut where it passes the ring
// end; body(ringFrame, client, frames) for each. A missing piece moves nothing and still takes its
// frames of the ring. `start` is below ringFrames and the pieces are one period at most, so the
// ring position needs no division.
template <class Piece, class Body>
KESTREL_INLINE ULONG MovePiece(ULONG ringFrames, ULONG start, Piece client, ULONG frames, ULONG blockAlign, Body& body)
{
    if (client != nullptr && frames > 0) {
        const ULONG room = ringFrames - start;
        if (frames <= room) {
            body(start, client, frames);
        } else {
            body(start, client, room);
            body(0, client + static_cast<SIZE_T>(room) * blockAlign, frames - room);
        }
    }
    start += frames;
    return start >= ringFrames ? start - ringFrames : start;
}

template <class Piece, class Body>
KESTREL_INLINE void ForEachSegment(ULONG ringFrames, ULONG start, const PIECES& pieces, Piece first, Piece second,
                                   ULONG blockAlign, Body&& body)
{
    start = MovePiece(ringFrames, start, first, pieces.FirstFrames, blockAlign, body);
    MovePiece(ringFrames, start, second, pieces.SecondFrames, blockAlign, body);
}

template <class Loop, class Piece>
void MoveRunPieces(Loop loop, const RING_RUN& run, ULONG start, Piece first, Piece second, ULONG firstFrames,
                   ULONG secondFrames, ULONG blockAlign)
{
    if (first != nullptr && firstFrames > 0)
        loop(run, start, first, blockAlign, firstFrames);
    if (second != nullptr && secondFrames > 0)
        loop(run, (start + firstFrames) % run.Frames, second, blockAlign, secondFrames);
}

}  // namespace

namespace {

// Gathers the per-channel buffers into plane runs (consecutive channels whose slots follow each
// other in one ring) and hands each run to `move(run, ring)` as soon as it is complete. A run
// ends at a null buffer, a slot that does not follow, a change of ring, or kMaxPlanes planes.
// Channels keep their order, so a run never reorders two writes of one slot.
//
// The rings are worked out once: slots up to lastMainSlot live in `main`, the ones above it in
// `digital` (the Envy24HT pair rings, slot - kHtDigitalSlotBase); a slot outside its ring's frame,
// or a ring without memory, carries nothing.
struct PLANE_RINGS {
    RING_TARGET Main;
    RING_TARGET Digital;
    ULONG LastMainSlot;
};

template <class Move>
void ForEachPlaneRun(LONG* const* buffers, ULONG channels, const USHORT* slotMap, ULONG invertMask,
                     const PLANE_RINGS& rings, Move move)
{
    PLANE_RUN run;
    run.Count = 0;
    run.FirstSlot = 0;
    const RING_TARGET* runRing = nullptr;
    for (ULONG n = 0; n < channels; ++n) {
        if (buffers[n] == nullptr)
            continue;
        const BOOLEAN digital = slotMap[n] > rings.LastMainSlot;
        const RING_TARGET* ring = digital ? &rings.Digital : &rings.Main;
        const ULONG slot = digital ? slotMap[n] - kHtDigitalSlotBase : slotMap[n];
        if (ring->Channel.Base == nullptr || slot >= ring->Channel.Stride)
            continue;
        const BOOLEAN extends =
            run.Count > 0 && run.Count < kMaxPlanes && ring == runRing && slot == run.FirstSlot + run.Count;
        if (!extends) {
            if (run.Count > 0)
                move(run, *runRing);
            run.Count = 0;
            run.FirstSlot = slot;
            runRing = ring;
        }
        run.Planes[run.Count] = buffers[n];
        // Capture inverts by the channel's slot in the model's map.
        run.InvertMasks[run.Count] = (invertMask >> slotMap[n]) & 1 ? ~0u : 0u;
        ++run.Count;
    }
    if (run.Count > 0)
        move(run, *runRing);
}

// The AVX2 plane kernels move eight planes at a time with half the shuffles of the SSE2 ones, and
// a pair of planes into or out of a pair ring (the Envy24HT's rings of two slots) eight frames at a
// time in 32-byte rows; other runs have no AVX2 form. Inside the deferred procedure's vector
// region the AVX registers are saved once per period, so the kernels run at every length. A
// transfer outside every region saves and restores them for itself, which costs 160-220 ns on
// the build host (as much as a 64-frame copy of ten channels): measured there, that loses below
// 512 frames and comes out even at 512 with 10 and 12 channels, so alone it takes them only for
// eight planes or more from 512 frames on. The pair kernels gain little at 64 frames (the
// Envy24HT capture of four channels went from 0.22 to 0.23 of memcpy) and the region's save then
// cost the four Envy24HT boards' procedures 0.2 % of a 192 kHz period, so below 256 frames they
// run only where another transfer of the period has made the save.
constexpr ULONG kAvx2Planes = 8;
constexpr ULONG kAvx2AlonePeriodFrames = 512;
constexpr ULONG kPairSavePeriodFrames = 256;

wide::Avx2Region PlaneRegion(ULONG channels, ULONG periodFrames, BOOLEAN pairRing)
{
    const BOOLEAN eightPlanes = channels >= kAvx2Planes;
    return wide::Avx2Region(eightPlanes || pairRing, eightPlanes && periodFrames >= kAvx2AlonePeriodFrames,
                            eightPlanes || periodFrames >= kPairSavePeriodFrames);
}

// Whether every buffer of a run is there (one test for the run, no branch per channel).
BOOLEAN AllPresent(LONG* const* buffers, ULONG count)
{
    BOOLEAN all = TRUE;
    for (ULONG c = 0; c < count; ++c)
        all &= buffers[c] != nullptr;
    return all;
}

// The per-channel transfers, one direction. `move(planes, count, firstSlot, inverted, ring)`
// moves one run whose planes are given as they stand (inverted: the run's inversion masks, or
// nullptr); `gather(buffers, channels, slotMap)` gathers channels with a null among them, and
// every channel where the maps have no layout, channel by channel.
template <class MoveRun, class Gather>
void ForEachLaidOutRun(const PLANE_LAYOUT& layout, ULONG channels, LONG* const* buffers, const USHORT* slotMap,
                       ULONG invertMask, const PLANE_RINGS& rings, MoveRun moveRun, Gather gather)
{
    if (!layout.Valid || layout.Channels != channels) {
        gather(buffers, channels, slotMap);
        return;
    }
    for (ULONG r = 0; r < layout.Runs; ++r) {
        const PLANE_LAYOUT_RUN& run = layout.Run[r];
        const RING_TARGET& ring = run.Digital ? rings.Digital : rings.Main;
        if (ring.Channel.Base == nullptr)
            continue;
        LONG* const* planes = buffers + run.FirstChannel;
        if (!AllPresent(planes, run.Count)) {
            gather(planes, run.Count, slotMap + run.FirstChannel);
            continue;
        }
        // Capture inverts by the channels' slots in the model's map; the run's follow each other.
        const ULONG mapSlot = run.FirstSlot + (run.Digital ? kHtDigitalSlotBase : 0);
        const ULONG inverted = (invertMask >> mapSlot) & ((1u << run.Count) - 1);
        if (inverted == 0) {
            moveRun(planes, run.Count, run.FirstSlot, nullptr, ring);
            continue;
        }
        ULONG masks[kMaxPlanes];
        for (ULONG c = 0; c < run.Count; ++c)
            masks[c] = (inverted >> c) & 1 ? ~0u : 0u;
        moveRun(planes, run.Count, run.FirstSlot, masks, ring);
    }
}

// The playback side of a board as the per-channel operations see it.
struct PLAYBACK_PLANES {
    BOOLEAN Envy24ht;
    const DMA_BUFFER* Main;
    const DMA_BUFFER* Digital;
    LONG Cursor;
    LONG DigitalCursor;
    ULONG PeriodFrames;
    const USHORT* SlotMap;
    const PLANE_LAYOUT* Layout;
    ULONG Channels;
};

// `pairKernels`: the loops have an AVX2 form for a pair of planes in a pair ring (the copy has, the
// mix has not).
void MovePlaybackPlanes(const PLAYBACK_PLANES& board, LONG* const* buffers, const WritePlanesLoop* loops,
                        BOOLEAN pairKernels)
{
    const wide::Avx2Region region = PlaneRegion(board.Channels, board.PeriodFrames, pairKernels && board.Envy24ht);
    const PLANE_RINGS rings = {
        PlaybackTarget(board.Envy24ht, *board.Main, *board.Digital, 0, board.Cursor, board.DigitalCursor,
                       board.PeriodFrames, FALSE),
        PlaybackTarget(board.Envy24ht, *board.Main, *board.Digital, 0, board.Cursor, board.DigitalCursor,
                       board.PeriodFrames, board.Envy24ht),
        board.Envy24ht ? kHtLastAnalogPlaybackSlot : ~0u};
    const BOOLEAN avx2 = region.Avx2();
    ForEachLaidOutRun(
        *board.Layout, board.Channels, buffers, board.SlotMap, 0, rings,
        [&](LONG* const* planes, ULONG count, ULONG firstSlot, const ULONG*, const RING_TARGET& ring) {
            MovePlanes(loops[count], planes, firstSlot, ring.Channel.Base, ring.Channel.Stride, ring.Channel.Frames,
                       ring.Start, board.PeriodFrames, avx2);
        },
        [&](LONG* const* some, ULONG channels, const USHORT* slotMap) {
            ForEachPlaneRun(some, channels, slotMap, 0, rings, [&](const PLANE_RUN& run, const RING_TARGET& ring) {
                MovePlanes(loops[run.Count], run.Planes, run.FirstSlot, ring.Channel.Base, ring.Channel.Stride,
                           ring.Channel.Frames, ring.Start, board.PeriodFrames, avx2);
            });
        });
}

// The layout of one slot map: consecutive channels whose slots follow each other in one ring
// (slots up to lastMainSlot in the main ring of mainStride slots, the others in the pair ring at
// slot - kHtDigitalSlotBase), each run ended by a slot outside its ring's frame.
void LayOut(const USHORT* slotMap, ULONG channels, ULONG lastMainSlot, ULONG mainStride, PLANE_LAYOUT* layout)
{
    *layout = {};
    ULONG count = 0;
    PLANE_LAYOUT_RUN run = {};
    auto close = [&] {
        if (count > 0) {
            run.Count = static_cast<UCHAR>(count);
            layout->Run[layout->Runs++] = run;
        }
        count = 0;
    };
    for (ULONG n = 0; n < channels; ++n) {
        const BOOLEAN digital = slotMap[n] > lastMainSlot;
        const ULONG slot = digital ? slotMap[n] - kHtDigitalSlotBase : slotMap[n];
        if (slot >= (digital ? kEnvy24HtPairStride : mainStride)) {
            close();
            continue;
        }
        const BOOLEAN extends = count > 0 && count < kMaxPlanes && digital == run.Digital && slot == run.FirstSlot + count;
        if (!extends) {
            close();
            run = {static_cast<UCHAR>(n), 0, static_cast<UCHAR>(digital), static_cast<UCHAR>(slot)};
        }
        ++count;
    }
    close();
    layout->Channels = channels;
    layout->Valid = TRUE;
}

}  // namespace

void CEnvy24Hardware::LayOutPlaneRuns()
{
    LayOut(m_PlaybackSlotMap, m_PlaybackChannels < kPlaybackSlots ? m_PlaybackChannels : kPlaybackSlots,
           m_IsEnvy24HT ? kHtLastAnalogPlaybackSlot : ~0u,
           m_IsEnvy24HT ? kEnvy24HtPlaybackStride : kEnvy24PlaybackStride, &m_PlaybackLayout);
    LayOut(m_CaptureSlotMap, m_CaptureChannels < kCaptureSlots ? m_CaptureChannels : kCaptureSlots,
           m_IsEnvy24HT ? kHtLastAnalogCaptureSlot : ~0u, m_IsEnvy24HT ? kEnvy24HtPairStride : kEnvy24CaptureStride,
           &m_CaptureLayout);
}

void CEnvy24Hardware::WritePlaybackChannels(LONG* const* buffers)
{
    if (buffers == nullptr || m_PeriodFrames == 0)
        return;
    const LONG digitalCursor = m_IsEnvy24HT ? Cursor(kChannelCursors, kCursorDigitalPlaybackWrite) : 0;
    MovePlaybackPlanes({m_IsEnvy24HT, &m_PlaybackBuffer, &m_DigitalPlaybackBuffer,
                        Cursor(kChannelCursors, kCursorPlaybackWrite), digitalCursor, m_PeriodFrames,
                        m_PlaybackSlotMap, &m_PlaybackLayout,
                        m_PlaybackChannels < kPlaybackSlots ? m_PlaybackChannels : kPlaybackSlots},
                       buffers, PlaneLoops::Write, TRUE);
}

void CEnvy24Hardware::MixPlaybackChannels(LONG* const* buffers)
{
    if (buffers == nullptr || m_PeriodFrames == 0)
        return;
    const LONG digitalCursor = m_IsEnvy24HT ? Cursor(kChannelCursors, kCursorDigitalPlaybackWrite) : 0;
    MixLockGuard lock(&m_MixLock);
    MovePlaybackPlanes({m_IsEnvy24HT, &m_PlaybackBuffer, &m_DigitalPlaybackBuffer,
                        Cursor(kChannelCursors, kCursorPlaybackWrite), digitalCursor, m_PeriodFrames,
                        m_PlaybackSlotMap, &m_PlaybackLayout,
                        m_PlaybackChannels < kPlaybackSlots ? m_PlaybackChannels : kPlaybackSlots},
                       buffers, PlaneLoops::Mix, FALSE);
}

void CEnvy24Hardware::ReadCaptureChannels(LONG* const* buffers)
{
    const ULONG p = m_PeriodFrames;
    if (buffers == nullptr || p == 0)
        return;
    const LONG cursor = Cursor(kChannelCursors, kCursorCaptureRead);
    const LONG digitalCursor = m_IsEnvy24HT ? Cursor(kChannelCursors, kCursorDigitalCaptureRead) : 0;
    const ULONG channels = m_CaptureChannels < kCaptureSlots ? m_CaptureChannels : kCaptureSlots;
    const wide::Avx2Region region = PlaneRegion(channels, p, m_IsEnvy24HT);
    const BOOLEAN avx2 = region.Avx2();
    const PLANE_RINGS rings = {
        CaptureTarget(m_IsEnvy24HT, m_CaptureBuffer, m_DigitalCaptureBuffer, 0, cursor, digitalCursor, p, FALSE),
        CaptureTarget(m_IsEnvy24HT, m_CaptureBuffer, m_DigitalCaptureBuffer, 0, cursor, digitalCursor, p, m_IsEnvy24HT),
        m_IsEnvy24HT ? kHtLastAnalogCaptureSlot : ~0u};
    const ULONG invertMask = m_Settings.InputInversionMask;
    ForEachLaidOutRun(
        m_CaptureLayout, channels, buffers, m_CaptureSlotMap, invertMask, rings,
        [&](LONG* const* planes, ULONG count, ULONG firstSlot, const ULONG* masks, const RING_TARGET& ring) {
            ReadPlanes(planes, count, masks, firstSlot, ring.Channel.Base, ring.Channel.Stride, ring.Channel.Frames,
                       ring.Start, p, avx2);
        },
        [&](LONG* const* some, ULONG count, const USHORT* slotMap) {
            ForEachPlaneRun(some, count, slotMap, invertMask, rings, [&](const PLANE_RUN& run, const RING_TARGET& ring) {
                ReadPlanes(run, ring.Channel.Base, ring.Channel.Stride, ring.Channel.Frames, ring.Start, p, avx2);
            });
        });
}

namespace {

// What the interleaved operations share: the container loops, the first channel and the ring.
struct INTERLEAVED_PLAN {
    const CONTAINER_LOOPS* Loops;
    ULONG Channels;
    ULONG BlockAlign;
    ULONG FirstChannel;
};

BOOLEAN PlanInterleaved(const WAVEFORMATEX* format, ULONG groupId, INTERLEAVED_PLAN* plan)
{
    if (format == nullptr || format->nChannels == 0)
        return FALSE;
    plan->Channels = format->nChannels;
    plan->BlockAlign = format->nBlockAlign;
    plan->Loops = LoopsForFrame(plan->BlockAlign, plan->Channels);
    plan->FirstChannel = FirstChannelOf(groupId);
    return plan->Loops != nullptr;
}

}  // namespace

// ---- the common pin: stereo ----
// Two channels of one container without padding whose slots follow each other in one ring:
// nearly every pin. Its route is worked out with no loop and inline in the operation, and each
// client piece up to the ring end is one call of a stereo segment kernel; every other pin takes
// the general path below. At 64 frames the general path's planning cost as much as the copy.


namespace kestrel::transfer {

// One direction of a board as a pin sees it.
struct PIN_RINGS {
    const DMA_BUFFER* Main;
    const DMA_BUFFER* Digital;  // Envy24HT: the pair ring of the slots above LastMainSlot
    ULONG MainStride;
    ULONG LastMainSlot;
    const USHORT* SlotMap;
    ULONG ModelChannels;
    ULONG MainCursor;  // cursor indexes in the stream set
    ULONG DigitalCursor;
};

}  // namespace kestrel::transfer

namespace {

struct PAIR_ROUTE {
    LONG* Base;  // the pin's first slot in ring frame 0
    ULONG Stride;
    ULONG RingFrames;
    ULONG Start;
    ULONG FirstChannel;
    ULONG BlockAlign;
    const CONTAINER_LOOPS* Loops;
};

// Block alignments of a stereo frame without padding: two samples of 2, 3 or 4 bytes.
constexpr ULONG kPairChannels = 2;
constexpr ULONG kSmallestPairFrame = 2 * 2;
constexpr ULONG kLargestPairFrame = 2 * 4;

KESTREL_INLINE BOOLEAN RoutePair(const CEnvy24Hardware& hw, const PIN_RINGS& rings, ULONG groupId, const WAVEFORMATEX* format,
                  ULONG periodFrames, PAIR_ROUTE* route)
{
    if (format == nullptr || format->nChannels != kPairChannels || rings.ModelChannels < kPairChannels)
        return FALSE;
    const ULONG blockAlign = format->nBlockAlign;
    if (blockAlign < kSmallestPairFrame || blockAlign > kLargestPairFrame || (blockAlign & 1) != 0)
        return FALSE;
    const ULONG first = rings.SlotMap[0];
    if (rings.SlotMap[1] != first + 1)
        return FALSE;
    const ULONG firstChannel = FirstChannelOf(groupId);
    const BOOLEAN digital = hw.IsEnvy24HT() && firstChannel > rings.LastMainSlot;
    const DMA_BUFFER& ring = digital ? *rings.Digital : *rings.Main;
    const ULONG stride = digital ? kEnvy24HtPairStride : rings.MainStride;
    const ULONG slot = digital ? first : first + firstChannel;
    if (ring.Virtual == nullptr || slot + kPairChannels > stride)
        return FALSE;
    route->RingFrames = kRingPeriods * periodFrames;
    route->Base = static_cast<LONG*>(ring.Virtual) + slot;
    route->Stride = stride;
    route->Start = WrapStart(hw.Cursor(kStreamCursors, digital ? rings.DigitalCursor : rings.MainCursor),
                             route->RingFrames);
    route->FirstChannel = firstChannel;
    route->BlockAlign = blockAlign;
    route->Loops = &kContainerLoops[blockAlign / kPairChannels - kSmallestPairFrame / kPairChannels];
    return TRUE;
}

// 32-bit samples on a pair ring (capture not inverted): the client frames are the ring frames,
// each segment one copy without a kernel to pick or call.
constexpr ULONG kCopiedPairFrame = kLargestPairFrame;

KESTREL_INLINE BOOLEAN IsPlainCopy(const PAIR_ROUTE& route)
{
    return route.Stride == kEnvy24HtPairStride && route.BlockAlign == kCopiedPairFrame;
}

template <class Kernel, class Piece>
KESTREL_INLINE void MovePairPieces(const PAIR_ROUTE& route, Kernel segment, const PIECES& pieces, Piece first, Piece second)
{
    ForEachSegment(route.RingFrames, route.Start, pieces, first, second, route.BlockAlign,
                   [&](ULONG frame, Piece client, ULONG frames) {
                       segment(route.Base + static_cast<SIZE_T>(frame) * route.Stride, route.Stride, client, frames);
                   });
}

}  // namespace

KESTREL_INLINE PIN_RINGS CEnvy24Hardware::PlaybackPinRings() const
{
    return {&m_PlaybackBuffer,
            &m_DigitalPlaybackBuffer,
            m_IsEnvy24HT ? kEnvy24HtPlaybackStride : kEnvy24PlaybackStride,
            kHtLastAnalogPlaybackSlot,
            m_PlaybackSlotMap,
            m_PlaybackChannels,
            kCursorPlaybackWrite,
            kCursorDigitalPlaybackWrite};
}

KESTREL_INLINE PIN_RINGS CEnvy24Hardware::CapturePinRings() const
{
    return {&m_CaptureBuffer,
            &m_DigitalCaptureBuffer,
            m_IsEnvy24HT ? kEnvy24HtPairStride : kEnvy24CaptureStride,
            kHtLastAnalogCaptureSlot,
            m_CaptureSlotMap,
            m_CaptureChannels,
            kCursorCaptureRead,
            kCursorDigitalCaptureRead};
}

void CEnvy24Hardware::WritePlaybackInterleaved(ULONG groupId, const WAVEFORMATEX* format, const void* first,
                                               const void* second, ULONG firstFrames, ULONG secondFrames)
{
    if (m_PeriodFrames == 0)
        return;
    const PIECES pieces = CutToPeriod(first, second, firstFrames, secondFrames, m_PeriodFrames);
    PAIR_ROUTE pair;
    if (RoutePair(*this, PlaybackPinRings(), groupId, format, m_PeriodFrames, &pair)) {
        if (IsPlainCopy(pair)) {
            MovePairPieces(
                pair, [](LONG* frame, SIZE_T, const UCHAR* client, SIZE_T frames) {
                    RtlCopyMemory(frame, client, frames * kCopiedPairFrame);
                },
                pieces, pieces.First, pieces.Second);
            return;
        }
        MovePairPieces(pair, WritePairSegmentFor(*pair.Loops, pair.Stride), pieces, pieces.First, pieces.Second);
        return;
    }
    INTERLEAVED_PLAN plan;
    if (!PlanInterleaved(format, groupId, &plan))
        return;
    const BOOLEAN digital = m_IsEnvy24HT && plan.FirstChannel > kHtLastAnalogPlaybackSlot;
    // Only the cursor of the ring the pin uses is read.
    const LONG cursor = digital ? 0 : Cursor(kStreamCursors, kCursorPlaybackWrite);
    const LONG digitalCursor = digital ? Cursor(kStreamCursors, kCursorDigitalPlaybackWrite) : 0;
    const ULONG shift = digital ? 0 : plan.FirstChannel;
    // Channels beyond the model's map would all land on the first slot; they carry nothing.
    const ULONG channels = plan.Channels < m_PlaybackChannels ? plan.Channels : m_PlaybackChannels;
    RING_RUN run;
    const RING_TARGET firstTarget = PlaybackTarget(m_IsEnvy24HT, m_PlaybackBuffer, m_DigitalPlaybackBuffer,
                                                   m_PlaybackSlotMap[0] + shift, cursor, digitalCursor, m_PeriodFrames,
                                                   digital);
    if (FormsRun(m_PlaybackSlotMap, channels, shift, channels, firstTarget, &run)) {
        MoveRunPieces(plan.Loops->WriteRun, run, firstTarget.Start, pieces.First, pieces.Second, pieces.FirstFrames,
                      pieces.SecondFrames, plan.BlockAlign);
        return;
    }
    for (ULONG k = 0; k < channels; ++k) {
        const ULONG slot = m_PlaybackSlotMap[k] + shift;
        const RING_TARGET target = PlaybackTarget(m_IsEnvy24HT, m_PlaybackBuffer, m_DigitalPlaybackBuffer, slot, cursor,
                                                  digitalCursor, m_PeriodFrames, digital);
        if (target.Valid)
            PlayPieces(plan.Loops->Write, target, pieces, k * plan.Loops->Bytes, plan.BlockAlign);
    }
}

void CEnvy24Hardware::MixPlaybackInterleaved(ULONG groupId, const WAVEFORMATEX* format, const void* first,
                                             const void* second, ULONG firstFrames, ULONG secondFrames)
{
    if (m_PeriodFrames == 0)
        return;
    const PIECES pieces = CutToPeriod(first, second, firstFrames, secondFrames, m_PeriodFrames);
    PAIR_ROUTE pair;
    if (RoutePair(*this, PlaybackPinRings(), groupId, format, m_PeriodFrames, &pair)) {
        const wide::PairWriteSegment segment = MixPairSegmentFor(*pair.Loops, pair.Stride);
        MixLockGuard lock(&m_MixLock);
        MovePairPieces(pair, segment, pieces, pieces.First, pieces.Second);
        return;
    }
    INTERLEAVED_PLAN plan;
    if (!PlanInterleaved(format, groupId, &plan))
        return;
    const BOOLEAN digital = m_IsEnvy24HT && plan.FirstChannel > kHtLastAnalogPlaybackSlot;
    // Only the cursor of the ring the pin uses is read.
    const LONG cursor = digital ? 0 : Cursor(kStreamCursors, kCursorPlaybackWrite);
    const LONG digitalCursor = digital ? Cursor(kStreamCursors, kCursorDigitalPlaybackWrite) : 0;
    const ULONG channels = plan.Channels < m_PlaybackChannels ? plan.Channels : m_PlaybackChannels;
    const ULONG shift = digital ? 0 : plan.FirstChannel;
    MixLockGuard lock(&m_MixLock);
    RING_RUN run;
    const RING_TARGET firstTarget = PlaybackTarget(m_IsEnvy24HT, m_PlaybackBuffer, m_DigitalPlaybackBuffer,
                                                   m_PlaybackSlotMap[0] + shift, cursor, digitalCursor, m_PeriodFrames,
                                                   digital);
    if (FormsRun(m_PlaybackSlotMap, channels, shift, channels, firstTarget, &run)) {
        MoveRunPieces(plan.Loops->MixRun, run, firstTarget.Start, pieces.First, pieces.Second, pieces.FirstFrames,
                      pieces.SecondFrames, plan.BlockAlign);
        return;
    }
    for (ULONG k = 0; k < channels; ++k) {
        const ULONG slot = m_PlaybackSlotMap[k] + shift;
        const RING_TARGET target = PlaybackTarget(m_IsEnvy24HT, m_PlaybackBuffer, m_DigitalPlaybackBuffer, slot, cursor,
                                                  digitalCursor, m_PeriodFrames, digital);
        if (target.Valid)
            PlayPieces(plan.Loops->Mix, target, pieces, k * plan.Loops->Bytes, plan.BlockAlign);
    }
}

void CEnvy24Hardware::ReadCaptureInterleaved(ULONG groupId, void* first, void* second, ULONG firstFrames,
                                             ULONG secondFrames, const WAVEFORMATEX* format)
{
    if (m_PeriodFrames == 0)
        return;
    const PIECES pieces = CutToPeriod(first, second, firstFrames, secondFrames, m_PeriodFrames);
    const ULONG invertMask = m_Settings.InputInversionMask;
    PAIR_ROUTE pair;
    if (RoutePair(*this, CapturePinRings(), groupId, format, m_PeriodFrames, &pair)) {
        // The pin's inversion bits are its first channel and the next; a pair with one setting for
        // both moves in one kernel (the first channel is at most 10, so both bits exist).
        const ULONG pairInversion = (invertMask >> pair.FirstChannel) & 3u;
        if (pairInversion == 0 && IsPlainCopy(pair)) {
            MovePairPieces(
                pair, [](const LONG* frame, SIZE_T, UCHAR* client, SIZE_T frames) {
                    RtlCopyMemory(client, frame, frames * kCopiedPairFrame);
                },
                pieces, static_cast<UCHAR*>(first), static_cast<UCHAR*>(second));
            return;
        }
        if (pairInversion == 0 || pairInversion == 3u) {
            MovePairPieces(pair, ReadPairSegmentFor(*pair.Loops, pair.Stride, pairInversion != 0), pieces,
                           static_cast<UCHAR*>(first), static_cast<UCHAR*>(second));
            return;
        }
    }
    INTERLEAVED_PLAN plan;
    if (!PlanInterleaved(format, groupId, &plan))
        return;
    const BOOLEAN digital = m_IsEnvy24HT && plan.FirstChannel > kHtLastAnalogCaptureSlot;
    // Only the cursor of the ring the pin uses is read.
    const LONG cursor = digital ? 0 : Cursor(kStreamCursors, kCursorCaptureRead);
    const LONG digitalCursor = digital ? Cursor(kStreamCursors, kCursorDigitalCaptureRead) : 0;
    const ULONG shift = digital ? 0 : plan.FirstChannel;
    // The pin's inversion bits are plan.FirstChannel + k; a run with one setting for all of its
    // channels moves at once.
    const ULONG channels = plan.Channels < m_CaptureChannels ? plan.Channels : m_CaptureChannels;
    const ULONG runBits = channels < 32 ? ((1u << channels) - 1) << plan.FirstChannel : 0;
    const ULONG runInversion = invertMask & runBits;
    RING_RUN run;
    const RING_TARGET firstTarget = CaptureTarget(m_IsEnvy24HT, m_CaptureBuffer, m_DigitalCaptureBuffer,
                                                  m_CaptureSlotMap[0] + shift, cursor, digitalCursor, m_PeriodFrames,
                                                  digital);
    if (plan.FirstChannel + channels <= 32 && (runInversion == 0 || runInversion == runBits) &&
        FormsRun(m_CaptureSlotMap, channels, shift, channels, firstTarget, &run)) {
        MoveRunPieces(runInversion == 0 ? plan.Loops->ReadRun : plan.Loops->ReadRunInverted, run, firstTarget.Start,
                      static_cast<UCHAR*>(first), static_cast<UCHAR*>(second), pieces.FirstFrames,
                      pieces.SecondFrames, plan.BlockAlign);
        return;
    }
    for (ULONG k = 0; k < channels; ++k) {
        const ULONG slot = m_CaptureSlotMap[k] + shift;
        const RING_TARGET target = CaptureTarget(m_IsEnvy24HT, m_CaptureBuffer, m_DigitalCaptureBuffer, slot, cursor,
                                                 digitalCursor, m_PeriodFrames, digital);
        if (!target.Valid)
            continue;
        // The pin's inversion bit counts its channels from the group's first channel.
        const ULONG invertBit = plan.FirstChannel + k;
        const CaptureLoop loop =
            invertBit < 32 && ((invertMask >> invertBit) & 1) ? plan.Loops->ReadInverted : plan.Loops->Read;
        const ULONG offset = k * plan.Loops->Bytes;
        UCHAR* firstPiece = static_cast<UCHAR*>(first);
        UCHAR* secondPiece = static_cast<UCHAR*>(second);
        if (firstPiece != nullptr && pieces.FirstFrames > 0)
            loop(target.Channel, target.Start, firstPiece + offset, plan.BlockAlign, pieces.FirstFrames);
        if (secondPiece != nullptr && pieces.SecondFrames > 0)
            loop(target.Channel, (target.Start + pieces.FirstFrames) % target.Channel.Frames, secondPiece + offset,
                 plan.BlockAlign, pieces.SecondFrames);
    }
}
