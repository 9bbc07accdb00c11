// The wide paths against the portable loops, bit for bit: the same loops run three ways, with
// every vector unit hidden (the portable loops every x64 processor runs), with SSE only (AVX2
// hidden), and with AVX2 inside a saved extended-state region. Tables over the containers (16,
// 24, 32 bits), plane counts and frame widths, span lengths around every vector step (odd ones
// included), client data starting at every byte offset within a word, and both inversion
// settings. Random bytes, so every bit of every sample is checked; guards around each span show
// a store outside it. The verifier fails any of these tests that runs an AVX2 kernel outside a
// saved region.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board/transfer_loops.h"
#include "nt/processor_features.h"
#include "nt/verifier.h"

namespace driver_stream_test {
namespace {

using namespace kestrel::transfer;

constexpr std::uint64_t kSseFeatures = 1ull << PF_XMMI64_INSTRUCTIONS_AVAILABLE |
                                       1ull << PF_SSSE3_INSTRUCTIONS_AVAILABLE |
                                       1ull << PF_SSE4_1_INSTRUCTIONS_AVAILABLE;
constexpr std::uint64_t kAvx2Feature = 1ull << PF_AVX2_INSTRUCTIONS_AVAILABLE;

// Which units a run of a loop may use.
enum class Units { Portable, Sse, Avx2 };

const char* NameOf(Units units)
{
    switch (units) {
    case Units::Portable: return "portable";
    case Units::Sse: return "SSE";
    case Units::Avx2: return "AVX2";
    }
    return "?";
}

// Runs `body(avx2)` with only `units` available: the features above them hidden, and for AVX2 a
// saved region open (body gets TRUE to pass on to the plane loops).
void RunWith(Units units, const std::function<void(BOOLEAN)>& body)
{
    const std::uint64_t hidden = units == Units::Portable ? kSseFeatures | kAvx2Feature
                                 : units == Units::Sse    ? kAvx2Feature
                                                          : 0;
    nt::HiddenProcessorFeatures hide(hidden);
    const wide::Avx2Region region(units == Units::Avx2, units == Units::Avx2);
    ASSERT_EQ(region.Avx2(), units == Units::Avx2 ? TRUE : FALSE);
    body(region.Avx2());
}

struct Span {
    SIZE_T count;   // samples or frames
    SIZE_T offset;  // bytes the client data starts after a word boundary
};

std::vector<Span> Spans()
{
    std::vector<Span> spans;
    std::vector<SIZE_T> counts;
    for (SIZE_T n = 0; n <= 40; ++n)
        counts.push_back(n);
    counts.push_back(61);
    counts.push_back(512);
    for (SIZE_T n : counts) {
        for (SIZE_T offset = 0; offset < 4; ++offset)
            spans.push_back({n, offset});
    }
    return spans;
}

constexpr SIZE_T kGuard = 32;

class WidePaths : public testing::Test {
protected:
    void SetUp() override
    {
        if (!wide::HasSse2() || !wide::HasSsse3() || !wide::HasSse41())
            GTEST_SKIP() << "this processor lacks SSE2, SSSE3 or SSE4.1: only the portable path exists here";
        units_ = {Units::Portable, Units::Sse};
        if (wide::HasAvx2())
            units_.push_back(Units::Avx2);
    }

    std::vector<UCHAR> randomBytes(SIZE_T count)
    {
        std::vector<UCHAR> bytes(count);
        for (UCHAR& b : bytes)
            b = static_cast<UCHAR>(random_());
        return bytes;
    }

    std::vector<LONG> randomSlots(SIZE_T count)
    {
        std::vector<LONG> slots(count);
        for (LONG& slot : slots)
            slot = static_cast<LONG>(random_());
        return slots;
    }

    // Runs `produce(avx2)` once per unit set and expects every result to equal the portable one.
    template <class Result>
    void expectSameEverywhere(const std::function<Result(BOOLEAN)>& produce)
    {
        Result portable{};
        for (Units units : units_) {
            SCOPED_TRACE(NameOf(units));
            Result result{};
            RunWith(units, [&](BOOLEAN avx2) { result = produce(avx2); });
            if (units == Units::Portable)
                portable = result;
            else
                EXPECT_EQ(result, portable);
        }
    }

    std::vector<Units> units_;
    std::mt19937 random_{7};
};

// ---- contiguous spans: client samples and slots side by side ----

template <class Container>
void ForContainer(ULONG bytes, const std::function<void()>& body)
{
    if (bytes == Container::kBytes)
        body();
}

class FlatPaths : public WidePaths, public testing::WithParamInterface<ULONG> {};

TEST_P(FlatPaths, ClientSamplesBecomeTheSameSlots)
{
    const ULONG bytes = GetParam();
    for (const Span& span : Spans()) {
        SCOPED_TRACE(testing::Message() << span.count << " samples at offset " << span.offset);
        const std::vector<UCHAR> client = randomBytes(kGuard + span.offset + span.count * bytes + kGuard);
        const UCHAR* source = client.data() + kGuard + span.offset;
        expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN) {
            std::vector<LONG> slots(span.count + 2 * kGuard, 0x5A5A5A5A);
            ForContainer<Pcm16>(bytes, [&] { ConvertFlat<Pcm16>(slots.data() + kGuard, source, span.count); });
            ForContainer<Pcm24>(bytes, [&] { ConvertFlat<Pcm24>(slots.data() + kGuard, source, span.count); });
            ForContainer<Pcm32>(bytes, [&] { ConvertFlat<Pcm32>(slots.data() + kGuard, source, span.count); });
            return slots;
        });
    }
}

TEST_P(FlatPaths, SlotsBecomeTheSameClientSamplesPlainAndInverted)
{
    const ULONG bytes = GetParam();
    for (const Span& span : Spans()) {
        SCOPED_TRACE(testing::Message() << span.count << " samples at offset " << span.offset);
        const std::vector<LONG> slots = randomSlots(span.count);
        const std::vector<UCHAR> before = randomBytes(kGuard + span.offset + span.count * bytes + kGuard);
        for (bool invert : {false, true}) {
            SCOPED_TRACE(invert ? "inverted" : "not inverted");
            expectSameEverywhere<std::vector<UCHAR>>([&](BOOLEAN) {
                std::vector<UCHAR> client = before;
                UCHAR* destination = client.data() + kGuard + span.offset;
                auto convert = [&](auto container) {
                    using Container = decltype(container);
                    if (invert)
                        ConvertFlatBack<Container, true>(destination, slots.data(), span.count);
                    else
                        ConvertFlatBack<Container, false>(destination, slots.data(), span.count);
                };
                ForContainer<Pcm16>(bytes, [&] { convert(Pcm16{}); });
                ForContainer<Pcm24>(bytes, [&] { convert(Pcm24{}); });
                ForContainer<Pcm32>(bytes, [&] { convert(Pcm32{}); });
                return client;
            });
        }
    }
}

TEST_P(FlatPaths, MixingClientSamplesGivesTheSameRing)
{
    const ULONG bytes = GetParam();
    for (const Span& span : Spans()) {
        SCOPED_TRACE(testing::Message() << span.count << " samples at offset " << span.offset);
        const std::vector<UCHAR> client = randomBytes(span.offset + span.count * bytes);
        const std::vector<LONG> ring = randomSlots(span.count + 2 * kGuard);
        const UCHAR* source = client.data() + span.offset;
        expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN) {
            std::vector<LONG> mixed = ring;
            ForContainer<Pcm16>(bytes, [&] { MixFlat<Pcm16>(mixed.data() + kGuard, source, span.count); });
            ForContainer<Pcm24>(bytes, [&] { MixFlat<Pcm24>(mixed.data() + kGuard, source, span.count); });
            ForContainer<Pcm32>(bytes, [&] { MixFlat<Pcm32>(mixed.data() + kGuard, source, span.count); });
            return mixed;
        });
    }
}

std::string ContainerName(const testing::TestParamInfo<ULONG>& info)
{
    return std::to_string(8 * info.param) + "BitSamples";
}

INSTANTIATE_TEST_SUITE_P(Containers, FlatPaths, testing::Values(2u, 3u, 4u), ContainerName);

// ---- stereo runs: a pin's two channels into slots 0-1 of ring frames (2 slots: the pair ring) ----

struct PairShape {
    ULONG bytes;   // container
    ULONG stride;  // ring frame, in slots
};

void PrintTo(const PairShape& shape, std::ostream* out)
{
    *out << 8 * shape.bytes << "-bit stereo into frames of " << shape.stride << " slots";
}

class PairPaths : public WidePaths, public testing::WithParamInterface<PairShape> {
protected:
    // Runs `loop` (a run loop of the container) over a ring of `frames` frames with the run at
    // slot 1 (so slot 0 and the slots after the pair are guards).
    template <class Loop>
    std::vector<LONG> runIntoRing(const std::vector<LONG>& ring, ULONG stride, SIZE_T frames, Loop&& loop)
    {
        std::vector<LONG> result = ring;
        loop(result.data() + 1, stride, frames);
        return result;
    }
};

template <class Body>
void WithContainer(ULONG bytes, Body&& body)
{
    switch (bytes) {
    case 2: body(Pcm16{}); break;
    case 3: body(Pcm24{}); break;
    default: body(Pcm32{}); break;
    }
}

TEST_P(PairPaths, WritingMixingAndReadingStereoFramesMatchThePortableLoops)
{
    const PairShape shape = GetParam();
    const ULONG frameBytes = 2 * shape.bytes;
    for (const Span& span : Spans()) {
        SCOPED_TRACE(testing::Message() << span.count << " frames at offset " << span.offset);
        const SIZE_T frames = span.count;
        const std::vector<UCHAR> client = randomBytes(span.offset + frames * frameBytes);
        const UCHAR* source = client.data() + span.offset;
        const std::vector<LONG> ring = randomSlots(frames * shape.stride + kGuard);
        WithContainer(shape.bytes, [&](auto container) {
            using Container = decltype(container);
            expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN) {
                return runIntoRing(ring, shape.stride, frames, [&](LONG* frame, ULONG stride, SIZE_T count) {
                    WriteRunFrames<Container>(frame, stride, 2, source, frameBytes, static_cast<ULONG>(count));
                });
            });
            expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN) {
                return runIntoRing(ring, shape.stride, frames, [&](LONG* frame, ULONG stride, SIZE_T count) {
                    MixRunFrames<Container>(frame, stride, 2, source, frameBytes, static_cast<ULONG>(count));
                });
            });
            for (bool invert : {false, true}) {
                SCOPED_TRACE(invert ? "inverted" : "not inverted");
                const std::vector<UCHAR> before = randomBytes(kGuard + span.offset + frames * frameBytes + kGuard);
                expectSameEverywhere<std::vector<UCHAR>>([&](BOOLEAN) {
                    std::vector<UCHAR> out = before;
                    UCHAR* destination = out.data() + kGuard + span.offset;
                    const ULONG count = static_cast<ULONG>(frames);
                    if (invert)
                        ReadRunFrames<Container, true>(ring.data() + 1, shape.stride, 2, destination, frameBytes, count);
                    else
                        ReadRunFrames<Container, false>(ring.data() + 1, shape.stride, 2, destination, frameBytes, count);
                    return out;
                });
            }
        });
    }
}

// The segment kernels the transfers pick for a stereo pin (one call per client piece up to the
// ring end) against the portable run loops, on the same spans and rings.
TEST_P(PairPaths, WholeSegmentKernelsMoveStereoFramesAsThePortableLoopsDo)
{
    const PairShape shape = GetParam();
    const ULONG frameBytes = 2 * shape.bytes;
    const CONTAINER_LOOPS* loops = LoopsForFrame(frameBytes, 2);
    ASSERT_NE(loops, nullptr);
    for (const Span& span : Spans()) {
        SCOPED_TRACE(testing::Message() << span.count << " frames at offset " << span.offset);
        const SIZE_T frames = span.count;
        const std::vector<UCHAR> client = randomBytes(span.offset + frames * frameBytes);
        const UCHAR* source = client.data() + span.offset;
        const std::vector<LONG> ring = randomSlots(frames * shape.stride + kGuard);
        expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN) {
            return runIntoRing(ring, shape.stride, frames, [&](LONG* frame, ULONG stride, SIZE_T count) {
                WritePairSegmentFor(*loops, stride)(frame, stride, source, count);
            });
        });
        expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN) {
            return runIntoRing(ring, shape.stride, frames, [&](LONG* frame, ULONG stride, SIZE_T count) {
                MixPairSegmentFor(*loops, stride)(frame, stride, source, count);
            });
        });
        for (bool invert : {false, true}) {
            SCOPED_TRACE(invert ? "inverted" : "not inverted");
            const std::vector<UCHAR> before = randomBytes(kGuard + span.offset + frames * frameBytes + kGuard);
            expectSameEverywhere<std::vector<UCHAR>>([&](BOOLEAN) {
                std::vector<UCHAR> out = before;
                ReadPairSegmentFor(*loops, shape.stride, invert)(ring.data() + 1, shape.stride,
                                                                 out.data() + kGuard + span.offset, frames);
                return out;
            });
        }
    }
}

std::string PairShapeName(const testing::TestParamInfo<PairShape>& info)
{
    return std::to_string(8 * info.param.bytes) + "BitStereoIntoFramesOf" + std::to_string(info.param.stride) +
           "Slots";
}

INSTANTIATE_TEST_SUITE_P(Shapes, PairPaths,
                         testing::Values(PairShape{2, 2}, PairShape{2, 3}, PairShape{2, 8}, PairShape{2, 12},
                                         PairShape{3, 2}, PairShape{3, 3}, PairShape{3, 8}, PairShape{3, 10},
                                         PairShape{4, 2}, PairShape{4, 3}, PairShape{4, 8}, PairShape{4, 12}),
                         PairShapeName);

// ---- planes: per-channel 32-bit buffers into consecutive slots and back ----

// Every plane count the loops carry, into frames exactly as wide as the run and wider (and the
// pair ring of two slots), for frame counts around the four-frame step; the planes start at
// every sample offset within a 16-byte line, so the vector loads are misaligned.
TEST_F(WidePaths, PlanesInterleaveMixAndComeBackAsThePortableLoopsDoIt)
{
    for (ULONG count = 1; count <= kMaxPlanes; ++count) {
        for (ULONG stride : {count, count + 1, 2u, 8u, 10u, 12u}) {
            if (stride < count)
                continue;
            for (ULONG frames : {0u, 1u, 3u, 4u, 5u, 8u, 13u, 61u}) {
                const ULONG offset = (count + frames) % 4;
                SCOPED_TRACE(testing::Message() << count << " planes into frames of " << stride << ", " << frames
                                                << " frames, planes " << offset << " samples into a line");
                std::vector<std::vector<LONG>> planes(count);
                LONG* pointers[kMaxPlanes] = {};
                for (ULONG c = 0; c < count; ++c) {
                    planes[c] = randomSlots(offset + frames);
                    pointers[c] = planes[c].data() + offset;
                }
                const std::vector<LONG> ring = randomSlots(static_cast<SIZE_T>(frames) * stride + kGuard);
                std::vector<LONG> written;
                expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN avx2) {
                    std::vector<LONG> result = ring;
                    PlaneLoops::Write[count](result.data(), stride, pointers, 0, frames, avx2);
                    written = result;
                    return result;
                });
                expectSameEverywhere<std::vector<LONG>>([&](BOOLEAN avx2) {
                    std::vector<LONG> result = ring;
                    PlaneLoops::Mix[count](result.data(), stride, pointers, 0, frames, avx2);
                    return result;
                });
                const ULONG noInversion[kMaxPlanes] = {};
                expectSameEverywhere<std::vector<std::vector<LONG>>>([&](BOOLEAN avx2) {
                    std::vector<std::vector<LONG>> back(count, std::vector<LONG>(offset + frames + kGuard, 1));
                    LONG* out[kMaxPlanes] = {};
                    for (ULONG c = 0; c < count; ++c)
                        out[c] = back[c].data() + offset;
                    PlaneLoops::ReadPlain[count](written.data(), stride, out, noInversion, 0, frames, avx2);
                    return back;
                });
            }
        }
    }
}

TEST(WideRegion, AnAvx2KernelRunOutsideASavedRegionIsAVerifierFinding)
{
    if (!wide::HasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<LONG> plane(8, 1);
    const LONG* planes[kMaxPlanes];
    for (const LONG*& p : planes)
        p = plane.data();
    std::vector<LONG> ring(8 * 10);
    nt::ScopedFindingCapture findings;
    wide::InterleavePlanesAvx2(ring.data(), 10, planes, 10, 8);
    EXPECT_EQ(findings.count(nt::FindingKind::ExtendedStateMisuse), 1u);
    {
        const wide::Avx2Region region(TRUE, TRUE);
        ASSERT_TRUE(region.Avx2());
        wide::InterleavePlanesAvx2(ring.data(), 10, planes, 10, 8);
    }
    EXPECT_EQ(findings.count(nt::FindingKind::ExtendedStateMisuse), 1u) << "inside the region it is allowed";
}

}  // namespace
}  // namespace driver_stream_test
