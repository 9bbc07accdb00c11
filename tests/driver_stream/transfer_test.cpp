// The transfer engine against a laid-out ring with the engines stopped: container conversions in
// both directions, phase inversion, the saturating mix, channel-group placement and the wrap of a
// span at the ring end.
#include "stream_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace driver_stream_test {
namespace {

using sim::boards::BoardModel;

// Checks how samples move between client buffers and the DMA rings of a simulated sound card, one
// period of 64 frames at a time. A test calls Start first, because it fills the machine, adapter
// and hardware pointers that the other helpers use. The test then seeds ring slots, cursors or
// settings, runs a transfer at DISPATCH_LEVEL, and compares raw 32-bit slots or client bytes with
// expected values. Interleaved transfers begin at the stream cursors and per-channel transfers at
// the channel cursors, so the two sets are positioned separately. Seed values usually encode their
// frame, slot or channel, so a misplaced sample shows up as a wrong number.
constexpr ULONG kP = 64;
// The ring holds four periods, frames 0 to 255. One period from cursor 0 covers frames 0 to 63,
// which makes frame kP the first one that must stay untouched.
constexpr ULONG kRingFrames = 4 * kP;
// Slots per frame are the row stride of the ring: a sample sits at frame * stride + slot. Playback
// and capture strides differ, so an index for one ring is wrong for the other.
constexpr ULONG kEnvy24PlaybackSlots = 10;
constexpr ULONG kEnvy24CaptureSlots = 12;
// Group ids select the pin an interleaved call serves, and with it the slots its channels land in.
// Group 2 starts at slot 0, group 3 at slot 2.
constexpr ULONG kGroupPair12 = 2;
constexpr ULONG kGroupPair34 = 3;

// Sample rate and average byte rate stay zero. nBlockAlign is the size of one client frame, for
// example 12 channels * 4 bytes = 48, and the tests use it to size and index their buffers.
WAVEFORMATEX PcmFormat(USHORT channels, USHORT containerBytes)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = 1;
    format.nChannels = channels;
    format.wBitsPerSample = static_cast<USHORT>(8 * containerBytes);
    format.nBlockAlign = static_cast<USHORT>(channels * containerBytes);
    return format;
}

class TransferFixture : public testing::Test {
protected:
    // Leaves the rings laid out but idle, with adapter_ and hw_ ready. It returns void because the
    // fatal ASSERT macros need that.
    void Start(BoardModel model)
    {
        pc_ = Boot(model);
        adapter_ = pc_->adapter(0);
        ASSERT_NE(adapter_, nullptr);
        hw_ = adapter_->Hardware();
        // The start fixes the period at kP frames. The stop straight after it keeps the engines
        // from moving data or positions while a test inspects the ring.
        ASSERT_EQ(hw_->StartDma(48000, kP, 1), STATUS_SUCCESS);
        hw_->StopDma();
        // Both cursor sets go to frame 0 so that a test only has to set the cursor it cares about.
        // The digital capture cursors are not reset here, so the digital pair's test sets them
        // itself.
        for (ULONG set : {kestrel::kChannelCursors, kestrel::kStreamCursors}) {
            hw_->SetCursor(set, kestrel::kCursorPlaybackWrite, 0);
            hw_->SetCursor(set, kestrel::kCursorCaptureRead, 0);
        }
    }

    LONG* PlaybackRing() { return static_cast<LONG*>(hw_->PlaybackRing().Virtual); }
    LONG* CaptureRing() { return static_cast<LONG*>(hw_->CaptureRing().Virtual); }
    // Valid only for boards with the ten-slot playback row. The result is signed, so tests that
    // expect a value with the top bit set cast it to uint32 first.
    LONG PlaybackSlot(ULONG frame, ULONG slot) { return PlaybackRing()[frame * kEnvy24PlaybackSlots + slot]; }

    // One period of one client frame repeated, handed over as one piece.
    void PlayOneFrame(const std::vector<std::uint8_t>& frame, const WAVEFORMATEX& format, bool mix,
                      ULONG groupId = kGroupPair12)
    {
        // The frame's size must match format.nBlockAlign, since the copies are packed back to back
        // at that distance.
        std::vector<std::uint8_t> data(kP * frame.size());
        for (ULONG i = 0; i < kP; ++i)
            std::memcpy(&data[i * frame.size()], frame.data(), frame.size());
        // The client buffer is contiguous, so the second piece is null with a length of 0 frames.
        AtIrql(DISPATCH_LEVEL, [&] {
            if (mix)
                hw_->MixPlaybackInterleaved(groupId, &format, data.data(), nullptr, kP, 0);
            else
                hw_->WritePlaybackInterleaved(groupId, &format, data.data(), nullptr, kP, 0);
        });
    }

    // Owns the simulated machine. adapter_ and hw_ are plain pointers obtained through it and are
    // not released here. GoogleTest builds a new fixture object for each test, so they are null
    // until Start runs.
    std::unique_ptr<machine::Machine> pc_;
    CAdapter* adapter_ = nullptr;
    CEnvy24Hardware* hw_ = nullptr;
};

// sample holds the container's bytes in little-endian order. slot is unsigned so that 0x80000000
// can be written directly.
struct PlayConversion {
    const char* name;
    USHORT containerBytes;
    std::vector<std::uint8_t> sample;
    std::uint32_t slot;
};

class PlaybackConversion : public TransferFixture, public testing::WithParamInterface<PlayConversion> {};

TEST_P(PlaybackConversion, ContainerSampleBecomesTheLeftJustifiedSlot)
{
    Start(BoardModel::Tarn);
    const PlayConversion& c = GetParam();
    // Channel 1 carries the sample; channel 0 stays silent.
    std::vector<std::uint8_t> frame(2 * c.containerBytes, 0);
    std::memcpy(&frame[c.containerBytes], c.sample.data(), c.containerBytes);
    PlayOneFrame(frame, PcmFormat(2, c.containerBytes), false);
    for (ULONG f = 0; f < kP; ++f) {
        ASSERT_EQ(static_cast<std::uint32_t>(PlaybackSlot(f, 1)), c.slot) << "frame " << f;
        ASSERT_EQ(PlaybackSlot(f, 0), 0);
    }
    // Relies on the ring being zero after Start, as no test value is written to it beforehand.
    EXPECT_EQ(PlaybackSlot(kP, 1), 0) << "one period only";
}

// A sample is shifted up until its top bit is the slot's top bit. The 24-bit bytes 56 34 12 are
// 0x123456 and become 0x12345600; the 16-bit 0x8000 becomes 0x80000000, so the sign survives.
INSTANTIATE_TEST_SUITE_P(
    Containers, PlaybackConversion,
    testing::Values(PlayConversion{"Pcm16", 2, {0x00, 0x80}, 0x80000000u},
                    PlayConversion{"Pcm24", 3, {0x56, 0x34, 0x12}, 0x12345600u},
                    PlayConversion{"Pcm32", 4, {0x78, 0x56, 0x34, 0x12}, 0x12345678u}),
    [](const testing::TestParamInfo<PlayConversion>& info) { return std::string(info.param.name); });

// Two formats are refused: a 5-byte container, and a valid 2-byte container with a channel count
// of zero. The data is nonzero, so a stray write to slot 0 would be seen.
TEST_F(TransferFixture, ContainerSizesOutsideTwoToFourTransferNothing)
{
    Start(BoardModel::Tarn);
    PlayOneFrame(std::vector<std::uint8_t>(10, 0x11), PcmFormat(2, 5), false);
    WAVEFORMATEX noChannels = PcmFormat(2, 2);
    // Only the channel count is spoiled. nBlockAlign remains 4 and still matches the 4-byte frame
    // passed below.
    noChannels.nChannels = 0;
    PlayOneFrame(std::vector<std::uint8_t>(4, 0x11), noChannels, false);
    for (ULONG f = 0; f < kRingFrames; ++f)
        ASSERT_EQ(PlaybackSlot(f, 0), 0);
}

// sample is the expected client data, lowest byte first, for a slot holding 0x12345678.
struct CaptureConversion {
    const char* name;
    USHORT containerBytes;
    bool inverted;
    std::vector<std::uint8_t> sample;
};

class CaptureConversionTest : public TransferFixture, public testing::WithParamInterface<CaptureConversion> {};

TEST_P(CaptureConversionTest, SlotBecomesTheContainerSample)
{
    Start(BoardModel::Tarn);
    const CaptureConversion& c = GetParam();
    for (ULONG f = 0; f < kRingFrames; ++f)
        CaptureRing()[f * kEnvy24CaptureSlots + 1] = 0x12345678;
    // Mask bits are numbered by ring slot, so 0x2 inverts slot 1.
    hw_->Settings().InputInversionMask = c.inverted ? 0x2u : 0u;  // pin channel 1 of group 1/2

    const WAVEFORMATEX format = PcmFormat(2, c.containerBytes);
    // The 0xEE fill appears in none of the expected samples, so bytes that were never written
    // cannot pass.
    std::vector<std::uint8_t> data(kP * format.nBlockAlign, 0xEE);
    AtIrql(DISPATCH_LEVEL, [&] { hw_->ReadCaptureInterleaved(kGroupPair12, data.data(), nullptr, kP, 0, &format); });
    for (ULONG f = 0; f < kP; ++f) {
        const std::uint8_t* sample = &data[f * format.nBlockAlign + c.containerBytes];
        ASSERT_EQ(std::vector<std::uint8_t>(sample, sample + c.containerBytes), c.sample) << "frame " << f;
    }
}

// The 16-bit path narrows first and then negates: 0x1234 becomes 0xEDCC. The 24-bit path negates
// the whole slot first: -0x12345678 is 0xEDCBA988, whose top three bytes are 0xEDCBA9. Swapping
// the order would change the last digit in both cases, to 0xEDCB and 0xEDCBAA.
INSTANTIATE_TEST_SUITE_P(
    Containers, CaptureConversionTest,
    testing::Values(CaptureConversion{"Pcm16", 2, false, {0x34, 0x12}},
                    CaptureConversion{"Pcm16Inverted", 2, true, {0xCC, 0xED}},
                    CaptureConversion{"Pcm24", 3, false, {0x56, 0x34, 0x12}},
                    CaptureConversion{"Pcm24Inverted", 3, true, {0xA9, 0xCB, 0xED}},
                    CaptureConversion{"Pcm32", 4, false, {0x78, 0x56, 0x34, 0x12}},
                    CaptureConversion{"Pcm32Inverted", 4, true, {0x88, 0xA9, 0xCB, 0xED}}),
    [](const testing::TestParamInfo<CaptureConversion>& info) { return std::string(info.param.name); });

// slotBefore and slotAfter are full 32-bit ring values, while sample is channel 0 in client byte
// order.
struct MixCase {
    const char* name;
    std::uint32_t slotBefore;
    USHORT containerBytes;
    std::vector<std::uint8_t> sample;
    std::uint32_t slotAfter;
};

class Mixing : public TransferFixture, public testing::WithParamInterface<MixCase> {};

TEST_P(Mixing, AddsAs24BitValuesWithSaturation)
{
    Start(BoardModel::Tarn);
    const MixCase& c = GetParam();
    // The whole ring is seeded, not just one period, so that frame kP can show its old value after
    // the mix.
    for (ULONG f = 0; f < kRingFrames; ++f)
        PlaybackRing()[f * kEnvy24PlaybackSlots] = static_cast<LONG>(c.slotBefore);
    std::vector<std::uint8_t> frame = c.sample;
    frame.resize(2 * c.containerBytes, 0);  // channel 1 adds silence
    PlayOneFrame(frame, PcmFormat(2, c.containerBytes), true);
    EXPECT_EQ(static_cast<std::uint32_t>(PlaybackSlot(0, 0)), c.slotAfter);
    EXPECT_EQ(static_cast<std::uint32_t>(PlaybackSlot(kP - 1, 0)), c.slotAfter);
    EXPECT_EQ(static_cast<std::uint32_t>(PlaybackSlot(kP, 0)), c.slotBefore) << "one period only";
}

// Both sides are cut to 24 bits before the addition. For SaturatesHigh, 0x7FFFFF + 1 clamps to
// 0x7FFFFF. For SaturatesLow, the 16-bit -1 counts as -0x100 and the sum clamps at -0x800000. For
// LowBitsAreDropped, 0x1FF and 0xFF reduce to 1 and 0, giving 0x100, where a plain 32-bit sum
// would give 0x2FE.
INSTANTIATE_TEST_SUITE_P(
    Samples, Mixing,
    testing::Values(MixCase{"SaturatesHigh", 0x7FFFFF00u, 4, {0x00, 0x01, 0x00, 0x00}, 0x7FFFFF00u},
                    MixCase{"SaturatesLow", 0x80000000u, 2, {0xFF, 0xFF}, 0x80000000u},
                    MixCase{"Pcm16Adds", 0x00010000u, 2, {0x01, 0x00}, 0x00020000u},
                    MixCase{"Pcm24Adds", 0x00000100u, 3, {0x02, 0x00, 0x00}, 0x00000300u},
                    MixCase{"LowBitsAreDropped", 0x000001FFu, 4, {0xFF, 0x00, 0x00, 0x00}, 0x00000100u}),
    [](const testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

// The adapter picks between overwriting and adding from the number of running clients and the
// caller's exclusive flag.
TEST_F(TransferFixture, AdapterMixesOnlyWhileMoreThanOneClientStreams)
{
    Start(BoardModel::Tarn);
    const WAVEFORMATEX format = PcmFormat(1, 4);
    std::vector<LONG> data(kP, 0x100);
    auto play = [&](BOOLEAN exclusive) {
        return AtIrql(DISPATCH_LEVEL, [&] {
            return adapter_->PlaybackInterleaved(kGroupPair12, &format, data.data(), nullptr, kP, 0, exclusive);
        });
    };
    // A transfer does not advance the stream cursor, so each play lands on frame 0 again. The slot
    // is therefore reset to 0x1000 before each call: 0x100 afterwards means overwritten, 0x1100
    // means added.
    PlaybackRing()[0] = 0x1000;
    // The return value is the number of frames taken.
    EXPECT_EQ(play(FALSE), kP);
    EXPECT_EQ(PlaybackSlot(0, 0), 0x100) << "one client writes";

    adapter_->SetClientRunning(kestrel::kStageGsif, TRUE);
    adapter_->SetClientRunning(kestrel::kStageAsio, TRUE);
    ASSERT_TRUE(adapter_->MoreThanOneClient());
    PlaybackRing()[0] = 0x1000;
    play(FALSE);
    EXPECT_EQ(PlaybackSlot(0, 0), 0x1100) << "several clients add";
    PlaybackRing()[0] = 0x1000;
    play(TRUE);
    EXPECT_EQ(PlaybackSlot(0, 0), 0x100) << "an exclusive caller writes";
    // With one of the two clients stopped, the adapter is back to a single client.
    adapter_->SetClientRunning(kestrel::kStageAsio, FALSE);
    EXPECT_FALSE(adapter_->MoreThanOneClient());
    adapter_->SetClientRunning(kestrel::kStageGsif, FALSE);
}

TEST_F(TransferFixture, CaptureSpanStartingThreeFramesBeforeTheRingEndWraps)
{
    Start(BoardModel::Tarn);
    for (ULONG f = 0; f < kRingFrames; ++f) {
        // The value names its ring frame, and the +1 keeps frame 0 distinct from an empty slot.
        // The largest, 256 << 20, still fits a positive LONG.
        CaptureRing()[f * kEnvy24CaptureSlots + 0] = static_cast<LONG>((f + 1) << 16);
        CaptureRing()[f * kEnvy24CaptureSlots + 1] = static_cast<LONG>((f + 1) << 20);
    }
    hw_->SetCursor(kestrel::kStreamCursors, kestrel::kCursorCaptureRead, 4 * kP - 3);
    const WAVEFORMATEX format = PcmFormat(2, 4);
    // The client's buffer comes in two pieces as well: 10 frames, then 54.
    std::vector<LONG> first(2 * 10), second(2 * (kP - 10));
    // The ring breaks after output frame 3 and the client buffer after frame 10. Neither break
    // lines up with the other, so the copy falls into runs of 3, 7 and 54 frames.
    AtIrql(DISPATCH_LEVEL,
           [&] { hw_->ReadCaptureInterleaved(kGroupPair12, first.data(), second.data(), 10, kP - 10, &format); });
    auto frameOf = [&](ULONG i, ULONG channel) { return i < 10 ? first[2 * i + channel] : second[2 * (i - 10) + channel]; };
    // Ring frames 253, 254, 255, then 0 to 60.
    for (ULONG i = 0; i < kP; ++i) {
        // Output frame 2 comes from ring frame 255 and output frame 3 from ring frame 0.
        const ULONG ringFrame = i < 3 ? 4 * kP - 3 + i : i - 3;
        ASSERT_EQ(frameOf(i, 0), static_cast<LONG>((ringFrame + 1) << 16)) << "frame " << i;
        ASSERT_EQ(frameOf(i, 1), static_cast<LONG>((ringFrame + 1) << 20)) << "frame " << i;
    }
}

TEST_F(TransferFixture, PerChannelCaptureSkipsNullBuffersAndInvertsBySlot)
{
    Start(BoardModel::Kestrel);
    // Kestrel capture channels 4 and 5 are slots 8 and 9 (the AES/EBU input).
    for (ULONG f = 0; f < kRingFrames; ++f) {
        for (ULONG slot = 0; slot < kEnvy24CaptureSlots; ++slot)
            CaptureRing()[f * kEnvy24CaptureSlots + slot] = static_cast<LONG>(0x01000000u * (slot + 1));
    }
    // The bit is the slot number, 9, although the client sees that slot as channel 5. A mask read
    // by channel number would leave buffers[5] positive.
    hw_->Settings().InputInversionMask = 1u << 9;
    // The arrays start zeroed and the pointer table starts null, so only channels 0, 4 and 5 are
    // requested.
    std::array<std::array<LONG, kP>, kestrel::kCaptureSlots> buffers{};
    LONG* pointers[kestrel::kCaptureSlots] = {};
    for (ULONG n : {0u, 4u, 5u})
        pointers[n] = buffers[n].data();
    AtIrql(DISPATCH_LEVEL, [&] { hw_->ReadCaptureChannels(pointers); });
    for (ULONG i = 0; i < kP; ++i) {
        ASSERT_EQ(buffers[0][i], 0x01000000);
        ASSERT_EQ(buffers[4][i], 0x09000000);
        ASSERT_EQ(buffers[5][i], -0x0A000000);
        ASSERT_EQ(buffers[1][i], 0) << "a null entry is skipped";
    }
}

TEST_F(TransferFixture, FellPairThreeFourPinWritesItsFirstChannelToSlotTwo)
{
    Start(BoardModel::Fell);
    const std::vector<std::uint8_t> frame = {0x11, 0x11, 0x22, 0x22};
    PlayOneFrame(frame, PcmFormat(2, 2), false, kGroupPair34);
    // The whole row is checked, so a pin that started at slot 0 instead of 2 would fail here. The
    // 16-bit 0x1111 appears as 0x11110000.
    for (ULONG slot = 0; slot < kEnvy24PlaybackSlots; ++slot) {
        const LONG expected = slot == 2 ? 0x11110000 : slot == 3 ? 0x22220000 : 0;
        EXPECT_EQ(PlaybackSlot(0, slot), expected) << "slot " << slot;
    }
}

TEST_F(TransferFixture, PerChannelPlaybackFollowsTheSlotMapAndTheChannelCursor)
{
    Start(BoardModel::Kestrel);
    // Only the channel cursor moves to frame 64; the stream cursor stays at 0. Data placed by the
    // wrong set would land in frames 0 to 63.
    hw_->SetCursor(kestrel::kChannelCursors, kestrel::kCursorPlaybackWrite, kP);
    std::array<std::array<LONG, kP>, kestrel::kPlaybackSlots> buffers{};
    LONG* pointers[kestrel::kPlaybackSlots] = {};
    for (ULONG n : {1u, 4u}) {
        // Per-channel buffers already hold ring-format LONGs, so channel 1's 0x200 must appear in
        // the slot unshifted.
        buffers[n].fill(static_cast<LONG>(0x100 * (n + 1)));
        pointers[n] = buffers[n].data();
    }
    AtIrql(DISPATCH_LEVEL, [&] { hw_->WritePlaybackChannels(pointers); });
    // Kestrel playback channel 4 is slot 8 (AES/EBU left).
    EXPECT_EQ(PlaybackSlot(kP, 1), 0x200);
    EXPECT_EQ(PlaybackSlot(kP, 8), 0x500);
    // The last frame written is 127. The two checks after it cover the frames on either side of
    // the period, 63 and 128.
    EXPECT_EQ(PlaybackSlot(2 * kP - 1, 8), 0x500);
    EXPECT_EQ(PlaybackSlot(kP - 1, 8), 0);
    EXPECT_EQ(PlaybackSlot(2 * kP, 8), 0);
}


// slots needs at least as many entries as channels, because the test indexes it by pin channel.
struct MultichannelPin {
    const char* name;
    BoardModel model;
    USHORT channels;
    USHORT containerBytes;
    std::vector<ULONG> slots;  // where pin channel k lands
};

class MultichannelPins : public TransferFixture, public testing::WithParamInterface<MultichannelPin> {};

// Pin channel k carries the value k + 1 in the container's top byte; every ring frame of the span
// must show it in slot map[k], and nothing anywhere else.
TEST_P(MultichannelPins, PlaybackAndCaptureFollowTheSlotMap)
{
    const MultichannelPin& c = GetParam();
    Start(c.model);
    constexpr ULONG kGroupMulti = 1;
    const WAVEFORMATEX format = PcmFormat(c.channels, c.containerBytes);
    std::vector<std::uint8_t> frame(format.nBlockAlign, 0);
    // The top byte is the last one of a little-endian container, for example byte 5 for channel 1
    // at 3 bytes. Placing the value there gives (k + 1) << 24 in the slot for each container size.
    for (ULONG k = 0; k < c.channels; ++k)
        frame[k * c.containerBytes + c.containerBytes - 1] = static_cast<std::uint8_t>(k + 1);
    // Three frames before the ring end: the span wraps, and its blocks end in a remainder.
    hw_->SetCursor(kestrel::kStreamCursors, kestrel::kCursorPlaybackWrite, 4 * kP - 3);
    hw_->SetCursor(kestrel::kStreamCursors, kestrel::kCursorCaptureRead, 4 * kP - 3);
    PlayOneFrame(frame, format, false, kGroupMulti);
    for (ULONG f = 0; f < kRingFrames; ++f) {
        // The span is ring frames 253 to 255 and then 0 to 60, 64 in all.
        const bool inSpan = f >= 4 * kP - 3 || f < kP - 3;
        for (ULONG slot = 0; slot < kEnvy24PlaybackSlots; ++slot) {
            LONG expected = 0;
            for (ULONG k = 0; k < c.channels; ++k) {
                // A slot that no pin channel maps to keeps the expected value 0, which covers the
                // gap at slots 4 to 7 on Kestrel.
                if (inSpan && c.slots[k] == slot)
                    expected = static_cast<LONG>((k + 1) << 24);
            }
            ASSERT_EQ(PlaybackSlot(f, slot), expected) << "frame " << f << " slot " << slot;
        }
    }

    // The same frames back through capture: copy the played slots into the capture ring.
    for (ULONG f = 0; f < kRingFrames; ++f) {
        // Rows are copied slot by slot because the capture row is wider than the playback row: 12
        // slots against 10.
        for (ULONG slot = 0; slot < kEnvy24PlaybackSlots; ++slot)
            CaptureRing()[f * kEnvy24CaptureSlots + slot] = PlaybackRing()[f * kEnvy24PlaybackSlots + slot];
    }
    std::vector<std::uint8_t> captured(kP * format.nBlockAlign, 0xEE);
    AtIrql(DISPATCH_LEVEL, [&] { hw_->ReadCaptureInterleaved(kGroupMulti, captured.data(), nullptr, kP, 0, &format); });
    for (ULONG f = 0; f < kP; ++f) {
        // Each played frame is identical, so this proves the slot map and the conversion but not
        // the frame order.
        ASSERT_TRUE(std::equal(frame.begin(), frame.end(), captured.begin() + f * format.nBlockAlign)) << "frame " << f;
    }
}

// The Tarn pins fill the whole ten-slot row. The Kestrel pin jumps from slot 3 to slot 8, so its
// channels cannot be copied as one block.
INSTANTIATE_TEST_SUITE_P(
    Models, MultichannelPins,
    testing::Values(MultichannelPin{"TarnWholeFrame24", BoardModel::Tarn, 10, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                    MultichannelPin{"TarnWholeFrame32", BoardModel::Tarn, 10, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                    MultichannelPin{"KestrelWithGap16", BoardModel::Kestrel, 6, 2, {0, 1, 2, 3, 8, 9}}),
    [](const testing::TestParamInfo<MultichannelPin>& info) { return std::string(info.param.name); });


struct WholeFrameCapture {
    const char* name;
    USHORT containerBytes;
    bool inverted;
};

class WholeFrameCaptures : public TransferFixture, public testing::WithParamInterface<WholeFrameCapture> {};

// All twelve capture slots through the multichannel pin, starting three frames before the ring
// end, so the span is both wrapped and cut into blocks with a remainder.
TEST_P(WholeFrameCaptures, EverySlotArrivesInItsContainer)
{
    const WholeFrameCapture& c = GetParam();
    Start(BoardModel::Tarn);
    // The top byte carries the frame, the next one the slot, and the low half gives the narrower
    // containers something to cut off. Frame 253, slot 2 is 0xFE021234. For frame 255 the top byte
    // wraps to 0, which no other frame uses.
    auto slotValue = [](ULONG frame, ULONG slot) { return static_cast<LONG>(0x01000000u * (frame + 1) + 0x10000u * slot + 0x1234u); };
    for (ULONG f = 0; f < kRingFrames; ++f) {
        for (ULONG slot = 0; slot < kEnvy24CaptureSlots; ++slot)
            CaptureRing()[f * kEnvy24CaptureSlots + slot] = slotValue(f, slot);
    }
    // One bit for each of the twelve capture slots.
    hw_->Settings().InputInversionMask = c.inverted ? 0xFFFu : 0u;
    hw_->SetCursor(kestrel::kStreamCursors, kestrel::kCursorCaptureRead, 4 * kP - 3);
    const WAVEFORMATEX format = PcmFormat(12, c.containerBytes);
    // Eight extra bytes past the last client frame act as a guard for the check at the end.
    std::vector<std::uint8_t> data(kP * format.nBlockAlign + 8, 0xEE);
    AtIrql(DISPATCH_LEVEL, [&] { hw_->ReadCaptureInterleaved(1, data.data(), nullptr, kP, 0, &format); });
    for (ULONG i = 0; i < kP; ++i) {
        const ULONG ringFrame = (4 * kP - 3 + i) % kRingFrames;
        for (ULONG slot = 0; slot < kEnvy24CaptureSlots; ++slot) {
            std::uint32_t value = static_cast<std::uint32_t>(slotValue(ringFrame, slot));
            if (c.inverted)
                value = 0u - value;
            std::uint32_t expected = value >> (8 * (4 - c.containerBytes));
            // 16-bit inversion negates after narrowing, so the general formula does not hold. For
            // 0xFE021234 the result is -0xFE02 = 0x01FE, while negating the full slot first would
            // give 0x01FD.
            if (c.containerBytes == 2 && c.inverted)
                expected = static_cast<std::uint16_t>(0u - (static_cast<std::uint32_t>(slotValue(ringFrame, slot)) >> 16));
            // Zeroed first, since memcpy fills only the low 2, 3 or 4 bytes on this little-endian
            // platform. The mask below trims the expected value to the same width.
            std::uint32_t got = 0;
            std::memcpy(&got, &data[i * format.nBlockAlign + slot * c.containerBytes], c.containerBytes);
            ASSERT_EQ(got, expected & (0xFFFFFFFFu >> (8 * (4 - c.containerBytes)))) << "frame " << i << " slot " << slot;
        }
    }
    for (ULONG byte = kP * format.nBlockAlign; byte < data.size(); ++byte)
        ASSERT_EQ(data[byte], 0xEE) << "written past the client buffer";
}

INSTANTIATE_TEST_SUITE_P(Containers, WholeFrameCaptures,
                         testing::Values(WholeFrameCapture{"Pcm16", 2, false}, WholeFrameCapture{"Pcm16Inverted", 2, true},
                                         WholeFrameCapture{"Pcm24", 3, false}, WholeFrameCapture{"Pcm24Inverted", 3, true},
                                         WholeFrameCapture{"Pcm32", 4, false}, WholeFrameCapture{"Pcm32Inverted", 4, true}),
                         [](const testing::TestParamInfo<WholeFrameCapture>& info) { return std::string(info.param.name); });


TEST_F(TransferFixture, LochDigitalPairUsesItsOwnRingsAndCursors)
{
    Start(BoardModel::Loch);
    // Both Loch capture rings have two slots per frame, so they are indexed with a stride of 2 and
    // not kEnvy24CaptureSlots.
    auto* capture = static_cast<LONG*>(hw_->CaptureRing().Virtual);
    auto* digitalCapture = static_cast<LONG*>(hw_->DigitalCaptureRing().Virtual);
    for (ULONG f = 0; f < kRingFrames; ++f) {
        for (ULONG slot = 0; slot < 2; ++slot) {
            // The low digit tells the rings apart: 0 and 1 in this one, 8 and 9 in the digital
            // one.
            capture[f * 2 + slot] = static_cast<LONG>(0x100000u * (f + 1) + slot);
            digitalCapture[f * 2 + slot] = static_cast<LONG>(0x100000u * (f + 1) + 8 + slot);
        }
    }
    // The two cursors differ so that each ring must follow its own. Channel 1 starts with 0x100000
    // * 11 + 1, and channel 3 with 0x100000 * 21 + 9.
    hw_->SetCursor(kestrel::kChannelCursors, kestrel::kCursorCaptureRead, 10);
    hw_->SetCursor(kestrel::kChannelCursors, kestrel::kCursorDigitalCaptureRead, 20);
    // Loch capture channels 0-3 are slots 0, 1, 8, 9.
    std::array<std::array<LONG, kP>, kestrel::kCaptureSlots> buffers{};
    LONG* pointers[kestrel::kCaptureSlots] = {};
    for (ULONG n = 0; n < 4; ++n)
        pointers[n] = buffers[n].data();
    AtIrql(DISPATCH_LEVEL, [&] { hw_->ReadCaptureChannels(pointers); });
    for (ULONG i = 0; i < kP; ++i) {
        ASSERT_EQ(buffers[1][i], static_cast<LONG>(0x100000u * (10 + i + 1) + 1));
        ASSERT_EQ(buffers[3][i], static_cast<LONG>(0x100000u * (20 + i + 1) + 9));
    }

    // The digital pair's pin (first channel 8) reads the digital ring at the stream set's cursor.
    hw_->SetCursor(kestrel::kStreamCursors, kestrel::kCursorDigitalCaptureRead, 30);
    const WAVEFORMATEX format = PcmFormat(2, 4);
    std::vector<LONG> pin(2 * kP);
    AtIrql(DISPATCH_LEVEL, [&] { hw_->ReadCaptureInterleaved(6, pin.data(), nullptr, kP, 0, &format); });
    for (ULONG i = 0; i < kP; ++i) {
        ASSERT_EQ(pin[2 * i], static_cast<LONG>(0x100000u * (30 + i + 1) + 8));
        ASSERT_EQ(pin[2 * i + 1], static_cast<LONG>(0x100000u * (30 + i + 1) + 9));
    }
}

TEST_F(TransferFixture, PinChannelsBeyondTheModelsChannelsCarryNothing)
{
    Start(BoardModel::Kestrel);
    // Kestrel has six playback channels; channels 6 and 7 of an eight-channel pin have no slot.
    const WAVEFORMATEX format = PcmFormat(8, 4);
    std::vector<std::uint8_t> frame(32, 0);
    for (ULONG k = 0; k < 8; ++k)
        frame[4 * k + 3] = static_cast<std::uint8_t>(k + 1);
    PlayOneFrame(frame, format, false, 1);
    // Channel 5, value 6, must be the one in slot 9. Slot 4 must stay empty, as it would hold 5 if
    // channels were copied straight across.
    EXPECT_EQ(PlaybackSlot(0, 0), 0x01000000);
    EXPECT_EQ(PlaybackSlot(0, 9), 0x06000000);
    EXPECT_EQ(PlaybackSlot(0, 4), 0);
}


TEST_F(TransferFixture, MixingARunOfThreeSlotsAddsToEachAndTouchesNoOther)
{
    Start(BoardModel::Tarn);
    // Every slot starts nonzero, so an overwrite, a missed addition and a stray addition all give
    // different results.
    for (ULONG f = 0; f < kRingFrames; ++f) {
        for (ULONG slot = 0; slot < kEnvy24PlaybackSlots; ++slot)
            PlaybackRing()[f * kEnvy24PlaybackSlots + slot] = 0x1000;
    }
    // Three channels of the multichannel pin: slots 0 and 1 as a pair, slot 2 alone.
    std::vector<std::uint8_t> frame = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00};
    // The samples 0x100, 0x200 and 0x300 differ by channel, so adding one to the wrong slot
    // changes the sum. Slot 3 is the neighbour just past the run and must keep 0x1000.
    PlayOneFrame(frame, PcmFormat(3, 4), true, 1);
    for (ULONG f = 0; f < kP; ++f) {
        ASSERT_EQ(PlaybackSlot(f, 0), 0x1100);
        ASSERT_EQ(PlaybackSlot(f, 1), 0x1200);
        ASSERT_EQ(PlaybackSlot(f, 2), 0x1300);
        ASSERT_EQ(PlaybackSlot(f, 3), 0x1000);
    }
    EXPECT_EQ(PlaybackSlot(kP, 0), 0x1000);
}

}  // namespace
}  // namespace driver_stream_test
