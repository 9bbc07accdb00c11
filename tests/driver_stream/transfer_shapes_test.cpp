// The transfer engine's block, run and plane loops against the slot rules, on the shapes where a
// blocked loop goes wrong: periods that are no multiple of a block, spans that wrap three frames
// before the ring end, client pieces cut at an odd frame, runs broken by a null channel, and
// inversion set on some channels of a run only. The expected ring or client buffer is built here,
// sample by sample, from the container table and the mixing rule; the whole ring is compared, so
// a store outside the span shows too. Then two processors mixing into one period at once.
#include "stream_fixture.h"

#include "board/vector_region.h"
#include "nt/processor_features.h"
#include "nt/verifier.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

namespace driver_stream_test {
namespace {

using sim::boards::BoardModel;

constexpr ULONG kGroupFromChannelZero = 1;
// The Envy24HT digital pair's filter: first channel 8, the pin's own pair rings.
constexpr ULONG kDigitalPairGroup = 6;
constexpr ULONG kDigitalPairFirstChannel = 8;
// Every feature the engine has a wide path for.
constexpr std::uint64_t kWideFeatures = 1ull << PF_SSSE3_INSTRUCTIONS_AVAILABLE | 1ull << PF_XMMI64_INSTRUCTIONS_AVAILABLE |
                                        1ull << PF_SSE4_1_INSTRUCTIONS_AVAILABLE | 1ull << PF_AVX2_INSTRUCTIONS_AVAILABLE;

// The container table and the mixing rule, one sample at a time.
std::int32_t SlotOf(const std::uint8_t* sample, ULONG bytes)
{
    switch (bytes) {
    case 2:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sample[0] | sample[1] << 8) << 16);
    case 3:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sample[0]) << 8 |
                                         static_cast<std::uint32_t>(sample[1]) << 16 |
                                         static_cast<std::uint32_t>(sample[2]) << 24);
    default:
        std::int32_t value;
        std::memcpy(&value, sample, 4);
        return value;
    }
}

std::int32_t Mixed(std::int32_t slot, std::int32_t value24)
{
    const std::int64_t sum = std::clamp<std::int64_t>((slot >> 8) + static_cast<std::int64_t>(value24), -0x800000, 0x7FFFFF);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) << 8);
}

std::int32_t MixValueOf(const std::uint8_t* sample, ULONG bytes)
{
    return SlotOf(sample, bytes) >> 8;  // 16-bit x 256, 24-bit as is, 32-bit >> 8
}

void StoreFromSlot(std::int32_t slot, bool invert, std::uint8_t* sample, ULONG bytes)
{
    std::uint32_t value = static_cast<std::uint32_t>(slot);
    if (bytes == 2) {
        std::uint16_t upper = static_cast<std::uint16_t>(value >> 16);
        if (invert)
            upper = static_cast<std::uint16_t>(0u - upper);
        sample[0] = static_cast<std::uint8_t>(upper);
        sample[1] = static_cast<std::uint8_t>(upper >> 8);
        return;
    }
    if (invert)
        value = 0u - value;
    if (bytes == 3) {
        sample[0] = static_cast<std::uint8_t>(value >> 8);
        sample[1] = static_cast<std::uint8_t>(value >> 16);
        sample[2] = static_cast<std::uint8_t>(value >> 24);
    } else {
        std::memcpy(sample, &value, 4);
    }
}

// One ring as the test sees it: base, slots per frame, frames.
struct Ring {
    LONG* base;
    ULONG stride;
    ULONG frames;
    std::int32_t& at(ULONG frame, ULONG slot) const { return reinterpret_cast<std::int32_t*>(base)[frame * stride + slot]; }
    std::vector<std::int32_t> copy() const { return {base, base + static_cast<std::size_t>(stride) * frames}; }
};

enum class Op { Write, Mix, Read };

struct Shape {
    const char* name;
    BoardModel model;
    ULONG period;
    ULONG containerBytes;  // 0: per-channel 32-bit buffers
    USHORT pinChannels;
    USHORT padBytes;  // client frame padding beyond the channels' containers
    Op op;
    std::uint32_t invertMask = 0x00000A5A;  // every other channel: runs of inverted and plain channels
    ULONG framesBeforeRingEnd = 3;          // where the span starts: 3 wraps inside the first piece
    ULONG groupId = kGroupFromChannelZero;  // a pin's filter
};

// gtest prints a failing case's parameter by this, not as raw bytes.
void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << shape.name;
}

class TransferShapes : public testing::TestWithParam<Shape> {
protected:
    void SetUp() override
    {
        pc_ = Boot(GetParam().model);
        hw_ = pc_->adapter(0)->Hardware();
        ASSERT_EQ(hw_->StartDma(48000, GetParam().period, 1), STATUS_SUCCESS);
        hw_->StopDma();
    }

    bool ht() const { return GetParam().model == BoardModel::Loch; }
    ULONG ringFrames() const { return 4 * GetParam().period; }
    Ring playback() { return {static_cast<LONG*>(hw_->PlaybackRing().Virtual), ht() ? 8u : 10u, ringFrames()}; }
    Ring capture() { return {static_cast<LONG*>(hw_->CaptureRing().Virtual), ht() ? 2u : 12u, ringFrames()}; }
    Ring digitalPlayback() { return {static_cast<LONG*>(hw_->DigitalPlaybackRing().Virtual), 2, ringFrames()}; }
    Ring digitalCapture() { return {static_cast<LONG*>(hw_->DigitalCaptureRing().Virtual), 2, ringFrames()}; }

    // A few frames before the ring end (three unless the shape says), so the span wraps.
    ULONG wrappingStart() const
    {
        const ULONG before = GetParam().framesBeforeRingEnd;
        return ringFrames() > before ? ringFrames() - before : 0;
    }

    void fill(Ring ring)
    {
        for (ULONG f = 0; f < ring.frames; ++f) {
            for (ULONG s = 0; s < ring.stride; ++s)
                ring.at(f, s) = static_cast<std::int32_t>(random_());
        }
    }

    void checkEverySample();
    // Runs a transfer at DISPATCH_LEVEL, inside a vector region where the suite asks for one.
    template <class Work>
    void transfer(Work work)
    {
        AtIrql(DISPATCH_LEVEL, [&] {
            std::optional<kestrel::transfer::wide::VectorRegion> region;
            if (inVectorRegion_)
                region.emplace();
            work();
        });
    }

    bool inVectorRegion_ = false;
    std::unique_ptr<machine::Machine> pc_;
    CEnvy24Hardware* hw_ = nullptr;
    std::mt19937 random_{20261218};
};

TEST_P(TransferShapes, EverySampleFollowsTheSlotRules)
{
    checkEverySample();
}

// The same shapes with the wide paths hidden: the portable loops every processor runs.
class TransferShapesPortable : public TransferShapes {
protected:
    nt::HiddenProcessorFeatures hidden_{kWideFeatures};
};

TEST_P(TransferShapesPortable, EverySampleFollowsTheSlotRules)
{
    checkEverySample();
}

// The same shapes called as the deferred procedure calls them, inside its vector region: the
// per-channel runs of eight planes and more take the AVX2 kernels at every period length.
class TransferShapesInVectorRegion : public TransferShapes {
protected:
    TransferShapesInVectorRegion() { inVectorRegion_ = true; }
};

TEST_P(TransferShapesInVectorRegion, EverySampleFollowsTheSlotRules)
{
    nt::ScopedFindingCapture findings;
    checkEverySample();
    EXPECT_EQ(findings.count(nt::FindingKind::ExtendedStateMisuse), 0u);
}

void TransferShapes::checkEverySample()
{
    const Shape& shape = GetParam();
    const ULONG p = shape.period;
    const ULONG start = wrappingStart();
    for (ULONG set : {kestrel::kChannelCursors, kestrel::kStreamCursors}) {
        hw_->SetCursor(set, kestrel::kCursorPlaybackWrite, static_cast<LONG>(start));
        hw_->SetCursor(set, kestrel::kCursorCaptureRead, static_cast<LONG>(start));
        // The digital rings start elsewhere, so a mix-up of the two cursors shows.
        hw_->SetCursor(set, kestrel::kCursorDigitalPlaybackWrite, static_cast<LONG>(p / 2));
        hw_->SetCursor(set, kestrel::kCursorDigitalCaptureRead, static_cast<LONG>(p / 2));
    }
    const std::uint32_t invertMask = shape.invertMask;
    hw_->Settings().InputInversionMask = invertMask;
    fill(playback());
    fill(capture());
    if (ht()) {
        fill(digitalPlayback());
        fill(digitalCapture());
    }
    const std::vector<std::int32_t> playedBefore = playback().copy();
    const std::vector<std::int32_t> digitalBefore = ht() ? digitalPlayback().copy() : std::vector<std::int32_t>{};

    // Where channel n of the client lands: ring and slot (the models' slot maps of these boards).
    auto place = [&](ULONG n, bool play) -> std::pair<Ring, ULONG> {
        if (!ht())
            return {play ? playback() : capture(), n};
        // Loch: channels 0-1 are slots 0-1, channels 2-3 slots 8-9 in the digital rings.
        if (n < 2)
            return {play ? playback() : capture(), n};
        return {play ? digitalPlayback() : digitalCapture(), n - 2};
    };
    auto frameOf = [&](const Ring& ring, ULONG i) {
        const ULONG base = ring.base == digitalPlayback().base || ring.base == digitalCapture().base ? p / 2 : start;
        return (base + i) % ring.frames;
    };

    std::vector<std::int32_t> expectedPlayback = playedBefore;
    std::vector<std::int32_t> expectedDigital = digitalBefore;
    auto expectedSlot = [&](const Ring& ring, ULONG frame, ULONG slot) -> std::int32_t& {
        auto& image = ring.base == playback().base ? expectedPlayback : expectedDigital;
        return image[static_cast<std::size_t>(frame) * ring.stride + slot];
    };

    if (shape.containerBytes == 0) {
        // Per-channel: every channel of the model, channel 1 left out (it breaks the run).
        const ULONG channels = shape.op == Op::Read ? (ht() ? 4u : 12u) : (ht() ? 4u : 10u);
        std::vector<std::vector<LONG>> planes(channels, std::vector<LONG>(p));
        LONG* pointers[kestrel::kCaptureSlots] = {};
        for (ULONG n = 0; n < channels; ++n) {
            for (LONG& sample : planes[n])
                sample = static_cast<LONG>(random_());
            if (n != 1)
                pointers[n] = planes[n].data();
        }
        const std::vector<std::vector<LONG>> given = planes;
        transfer([&] {
            if (shape.op == Op::Write)
                hw_->WritePlaybackChannels(pointers);
            else if (shape.op == Op::Mix)
                hw_->MixPlaybackChannels(pointers);
            else
                hw_->ReadCaptureChannels(pointers);
        });
        for (ULONG n = 0; n < channels; ++n) {
            const auto [ring, slot] = place(n, shape.op != Op::Read);
            // Per-channel capture inverts by the channel's capture slot (Loch: 0, 1, 8, 9).
            const ULONG captureSlot = ht() && n >= 2 ? n + 6 : n;
            for (ULONG i = 0; i < p; ++i) {
                if (n == 1) {
                    ASSERT_EQ(planes[n][i], given[n][i]) << "a null channel's buffer is untouched";
                    continue;
                }
                if (shape.op == Op::Read) {
                    std::uint32_t slotValue = static_cast<std::uint32_t>(ring.at(frameOf(ring, i), slot));
                    if ((invertMask >> captureSlot) & 1)
                        slotValue = 0u - slotValue;
                    ASSERT_EQ(static_cast<std::uint32_t>(planes[n][i]), slotValue) << "channel " << n << " frame " << i;
                } else {
                    std::int32_t& target = expectedSlot(ring, frameOf(ring, i), slot);
                    target = shape.op == Op::Write ? given[n][i] : Mixed(target, given[n][i] >> 8);
                }
            }
        }
    } else {
        const ULONG bytes = shape.containerBytes;
        const ULONG k = shape.pinChannels;
        WAVEFORMATEX format = {};
        format.wFormatTag = 1;
        format.nChannels = static_cast<USHORT>(k);
        format.wBitsPerSample = static_cast<USHORT>(8 * bytes);
        format.nBlockAlign = static_cast<USHORT>(k * bytes + shape.padBytes);
        const ULONG blockAlign = format.nBlockAlign;
        const ULONG firstFrames = p / 2 + 1 <= p ? p / 2 + 1 : p;
        std::vector<std::uint8_t> first(static_cast<std::size_t>(firstFrames) * blockAlign);
        std::vector<std::uint8_t> second(static_cast<std::size_t>(p - firstFrames) * blockAlign + 1);
        for (auto& byte : first)
            byte = static_cast<std::uint8_t>(random_());
        for (auto& byte : second)
            byte = static_cast<std::uint8_t>(random_());
        const std::vector<std::uint8_t> firstGiven = first, secondGiven = second;
        const ULONG group = shape.groupId;
        const bool digitalPin = ht() && group == kDigitalPairGroup;
        const ULONG firstChannel = digitalPin ? kDigitalPairFirstChannel : 0;
        transfer([&] {
            if (shape.op == Op::Write)
                hw_->WritePlaybackInterleaved(group, &format, first.data(), second.data(), firstFrames, p - firstFrames);
            else if (shape.op == Op::Mix)
                hw_->MixPlaybackInterleaved(group, &format, first.data(), second.data(), firstFrames, p - firstFrames);
            else
                hw_->ReadCaptureInterleaved(group, first.data(), second.data(), firstFrames, p - firstFrames, &format);
        });
        for (ULONG i = 0; i < p; ++i) {
            const bool inFirst = i < firstFrames;
            const std::size_t offset = static_cast<std::size_t>(inFirst ? i : i - firstFrames) * blockAlign;
            for (ULONG c = 0; c < k; ++c) {
                // Group 1 keeps its channels on the main rings (first channel 0); the digital
                // pair's pin has its own rings, whose cursors start elsewhere.
                Ring ring = digitalPin ? (shape.op == Op::Read ? digitalCapture() : digitalPlayback())
                                       : (shape.op == Op::Read ? capture() : playback());
                const std::size_t at = offset + c * bytes;
                if (shape.op == Op::Read) {
                    std::uint8_t expected[4];
                    StoreFromSlot(ring.at(frameOf(ring, i), c), (invertMask >> (firstChannel + c)) & 1, expected, bytes);
                    const std::uint8_t* got = (inFirst ? first.data() : second.data()) + at;
                    ASSERT_EQ(std::memcmp(got, expected, bytes), 0) << "frame " << i << " channel " << c;
                } else {
                    const std::uint8_t* sample = (inFirst ? firstGiven.data() : secondGiven.data()) + at;
                    std::int32_t& target = expectedSlot(ring, frameOf(ring, i), c);
                    target = shape.op == Op::Write ? SlotOf(sample, bytes) : Mixed(target, MixValueOf(sample, bytes));
                }
            }
            if (shape.op == Op::Read && shape.padBytes > 0) {
                const std::uint8_t* pad = (inFirst ? first.data() : second.data()) + offset + k * bytes;
                const std::uint8_t* padGiven = (inFirst ? firstGiven.data() : secondGiven.data()) + offset + k * bytes;
                ASSERT_EQ(std::memcmp(pad, padGiven, shape.padBytes), 0) << "padding of frame " << i << " is kept";
            }
        }
        if (shape.op == Op::Read) {
            ASSERT_EQ(second.back(), secondGiven.back()) << "nothing is stored past the second piece";
        }
    }

    if (shape.op != Op::Read) {
        const std::vector<std::int32_t> played = playback().copy();
        for (std::size_t i = 0; i < played.size(); ++i)
            ASSERT_EQ(played[i], expectedPlayback[i]) << "playback ring word " << i;
        if (ht()) {
            const std::vector<std::int32_t> digital = digitalPlayback().copy();
            for (std::size_t i = 0; i < digital.size(); ++i)
                ASSERT_EQ(digital[i], expectedDigital[i]) << "digital playback ring word " << i;
        }
    }
}

// Tarn: 10 playback / 12 capture slots, a pin of all channels moves flat, three channels as a run;
// per-channel periods of 512 frames take the AVX2 kernels where the processor has them.
// Loch: the pair pin is a run of two in the 8-slot ring; capture is flat in the 2-slot ring.
const auto kShapes = testing::Values(Shape{"TarnPlanesWrite13", BoardModel::Tarn, 13, 0, 0, 0, Op::Write},
                    Shape{"TarnPlanesMix61", BoardModel::Tarn, 61, 0, 0, 0, Op::Mix},
                    Shape{"TarnPlanesRead13", BoardModel::Tarn, 13, 0, 0, 0, Op::Read},
                    // Long periods of ten and twelve channels open the saved region for the AVX2 kernels.
                    Shape{"TarnPlanesWrite512", BoardModel::Tarn, 512, 0, 0, 0, Op::Write},
                    Shape{"TarnPlanesMix512", BoardModel::Tarn, 512, 0, 0, 0, Op::Mix},
                    Shape{"TarnPlanesRead512", BoardModel::Tarn, 512, 0, 0, 0, Op::Read},
                    Shape{"LochPlanesWrite13", BoardModel::Loch, 13, 0, 0, 0, Op::Write},
                    Shape{"LochPlanesMix1", BoardModel::Loch, 1, 0, 0, 0, Op::Mix},
                    Shape{"LochPlanesRead61", BoardModel::Loch, 61, 0, 0, 0, Op::Read},
                    Shape{"TarnFlat16Write61", BoardModel::Tarn, 61, 2, 10, 0, Op::Write},
                    Shape{"TarnFlat24Write61", BoardModel::Tarn, 61, 3, 10, 0, Op::Write},
                    Shape{"TarnFlat24Write1", BoardModel::Tarn, 1, 3, 10, 0, Op::Write},
                    Shape{"TarnFlat16Mix61", BoardModel::Tarn, 61, 2, 10, 0, Op::Mix},
                    Shape{"TarnFlat24Mix61", BoardModel::Tarn, 61, 3, 10, 0, Op::Mix},
                    Shape{"TarnFlat32Mix13", BoardModel::Tarn, 13, 4, 10, 0, Op::Mix},
                    Shape{"TarnFlat16Read61", BoardModel::Tarn, 61, 2, 12, 0, Op::Read},
                    Shape{"TarnFlat24Read61", BoardModel::Tarn, 61, 3, 12, 0, Op::Read},
                    Shape{"TarnFlat32Read13", BoardModel::Tarn, 13, 4, 12, 0, Op::Read},
                    Shape{"TarnRun24Write13", BoardModel::Tarn, 13, 3, 3, 0, Op::Write},
                    Shape{"TarnRun16MixPadded13", BoardModel::Tarn, 13, 2, 3, 2, Op::Mix},
                    Shape{"TarnRun24ReadPadded13", BoardModel::Tarn, 13, 3, 3, 1, Op::Read},
                    Shape{"LochPair16Write13", BoardModel::Loch, 13, 2, 2, 0, Op::Write},
                    Shape{"LochPair24Mix13", BoardModel::Loch, 13, 3, 2, 0, Op::Mix},
                    Shape{"LochPair24Write61", BoardModel::Loch, 61, 3, 2, 0, Op::Write},
                    Shape{"LochPair24Mix61", BoardModel::Loch, 61, 3, 2, 0, Op::Mix},
                    Shape{"LochPair24Read61", BoardModel::Loch, 61, 3, 2, 0, Op::Read},
                    Shape{"LochPair32Read7", BoardModel::Loch, 7, 4, 2, 0, Op::Read},
                    // The stereo pin's one-call segments: every container each way, the span wrapping
                    // inside the first client piece and inside the second, capture with both channels
                    // plain and both inverted (a pin whose channels all invert alike moves as a pair).
                    Shape{"LochPair16Mix61", BoardModel::Loch, 61, 2, 2, 0, Op::Mix},
                    Shape{"LochPair32Write61", BoardModel::Loch, 61, 4, 2, 0, Op::Write},
                    Shape{"LochPair32Mix13", BoardModel::Loch, 13, 4, 2, 0, Op::Mix},
                    Shape{"LochPair16WriteWrapInSecondPiece", BoardModel::Loch, 61, 2, 2, 0, Op::Write, 0x00000A5A, 40},
                    Shape{"LochPair24MixWrapInSecondPiece", BoardModel::Loch, 13, 3, 2, 0, Op::Mix, 0x00000A5A, 9},
                    Shape{"LochPair16ReadPlain61", BoardModel::Loch, 61, 2, 2, 0, Op::Read, 0},
                    Shape{"LochPair16ReadInverted13", BoardModel::Loch, 13, 2, 2, 0, Op::Read, 0x3},
                    Shape{"LochPair24ReadPlainWrapInSecondPiece", BoardModel::Loch, 61, 3, 2, 0, Op::Read, 0, 40},
                    Shape{"LochPair24ReadInverted61", BoardModel::Loch, 61, 3, 2, 0, Op::Read, 0x3},
                    Shape{"LochPair32ReadPlain61", BoardModel::Loch, 61, 4, 2, 0, Op::Read, 0},
                    Shape{"LochPair32ReadInvertedWrapInSecondPiece", BoardModel::Loch, 13, 4, 2, 0, Op::Read, 0x3, 9},
                    // An Envy24 stereo pin: the same one-call segments into 10- and 12-slot frames.
                    Shape{"TarnPair16Write61", BoardModel::Tarn, 61, 2, 2, 0, Op::Write},
                    Shape{"TarnPair32Mix13", BoardModel::Tarn, 13, 4, 2, 0, Op::Mix},
                    Shape{"TarnPair24ReadPlain61", BoardModel::Tarn, 61, 3, 2, 0, Op::Read, 0},
                    Shape{"TarnPair16ReadInvertedWrapInSecondPiece", BoardModel::Tarn, 61, 2, 2, 0, Op::Read, 0x3, 40},
                    // The digital pair's pin on its own pair rings: 32-bit frames are the ring's frames.
                    Shape{"LochDigitalPair32Write61", BoardModel::Loch, 61, 4, 2, 0, Op::Write, 0, 3, kDigitalPairGroup},
                    Shape{"LochDigitalPair16Mix13", BoardModel::Loch, 13, 2, 2, 0, Op::Mix, 0, 3, kDigitalPairGroup},
                    Shape{"LochDigitalPair32ReadPlain13", BoardModel::Loch, 13, 4, 2, 0, Op::Read, 0, 3, kDigitalPairGroup},
                    Shape{"LochDigitalPair24ReadInverted61", BoardModel::Loch, 61, 3, 2, 0, Op::Read, 0x300, 3,
                          kDigitalPairGroup});
std::string ShapeName(const testing::TestParamInfo<Shape>& info)
{
    return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Shapes, TransferShapes, kShapes, ShapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, TransferShapesPortable, kShapes, ShapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, TransferShapesInVectorRegion, kShapes, ShapeName);

// A per-channel client (the deferred procedure) and a render pin (its Process on another
// processor) mix into the same period at the same time. Every addition must arrive: a lost
// read-modify-write leaves a slot short of the total.
TEST(TransferMixing, TwoProcessorsMixingOnePeriodLoseNoAddition)
{
    constexpr ULONG kP = 64;
    constexpr int kRounds = 300;
    auto pc = Boot(BoardModel::Tarn);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    ASSERT_EQ(hw->StartDma(48000, kP, 1), STATUS_SUCCESS);
    hw->StopDma();
    hw->SetCursor(kestrel::kChannelCursors, kestrel::kCursorPlaybackWrite, kP);
    hw->SetCursor(kestrel::kStreamCursors, kestrel::kCursorPlaybackWrite, kP);
    auto* ring = static_cast<LONG*>(hw->PlaybackRing().Virtual);
    std::fill(ring, ring + 10 * 4 * kP, 0);

    // Per-channel: +1 (24-bit) per slot per round; pin: +2 per slot per round, all ten channels.
    std::vector<std::vector<LONG>> planes(10, std::vector<LONG>(kP, 0x100));
    LONG* pointers[kestrel::kPlaybackSlots] = {};
    for (ULONG n = 0; n < 10; ++n)
        pointers[n] = planes[n].data();
    std::vector<LONG> pin(10 * kP, 0x200);
    WAVEFORMATEX format = {};
    format.wFormatTag = 1;
    format.nChannels = 10;
    format.wBitsPerSample = 32;
    format.nBlockAlign = 40;

    std::atomic<int> ready{0};
    auto onProcessor = [&](auto work) {
        return std::thread([&ready, work] {
            AtIrql(DISPATCH_LEVEL, [&] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                for (int round = 0; round < kRounds; ++round)
                    work();
            });
        });
    };
    std::thread channels = onProcessor([&] { hw->MixPlaybackChannels(pointers); });
    std::thread render = onProcessor([&] { hw->MixPlaybackInterleaved(kGroupFromChannelZero, &format, pin.data(), nullptr, kP, 0); });
    channels.join();
    render.join();

    // 300 x (1 + 2) = 900 in the slot's top 24 bits: 0x384 << 8.
    for (ULONG f = kP; f < 2 * kP; ++f) {
        for (ULONG s = 0; s < 10; ++s)
            ASSERT_EQ(ring[f * 10 + s], 0x38400) << "frame " << f << " slot " << s;
    }
    EXPECT_EQ(ring[0], 0);
    EXPECT_EQ(ring[2 * kP * 10], 0);
}

}  // namespace
}  // namespace driver_stream_test
