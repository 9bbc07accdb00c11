// The wide paths against the portable loops, bit for bit: the same loops run with the processor's
// wide units reported and hidden. The 24-bit conversions over span lengths around every vector
// step (0-40, a period of 61 and of 512), client data starting at every byte offset within a word
// and both inversion settings; the plane loops (write, mix, read) over every plane count and
// frame width. Random bytes, so every bit of every sample is checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "board/transfer_loops.h"
#include "nt/processor_features.h"

namespace driver_stream_test {
namespace {

using namespace kestrel::transfer;

constexpr std::uint64_t kWideFeatures = 1ull << PF_SSSE3_INSTRUCTIONS_AVAILABLE | 1ull << PF_XMMI64_INSTRUCTIONS_AVAILABLE;

struct WideShape {
    SIZE_T samples;
    SIZE_T offset; // bytes the client data starts after a word boundary
};

std::vector<WideShape> Shapes()
{
    std::vector<WideShape> shapes;
    std::vector<SIZE_T> counts;
    for (SIZE_T n = 0; n <= 40; ++n)
        counts.push_back(n);
    counts.push_back(61);
    counts.push_back(512);
    for (SIZE_T n : counts) {
        for (SIZE_T offset = 0; offset < 4; ++offset)
            shapes.push_back({ n, offset });
    }
    return shapes;
}

class WidePaths : public testing::Test {
protected:
    void SetUp() override
    {
        if (!wide::HasSsse3() || !wide::HasSse2())
            GTEST_SKIP() << "this processor lacks SSE2 or SSSE3: only the portable path exists here";
    }

    // Bytes with a guard on both sides, so a store outside the span shows.
    std::vector<UCHAR> randomBytes(SIZE_T count)
    {
        std::vector<UCHAR> bytes(count);
        for (UCHAR& b : bytes)
            b = static_cast<UCHAR>(random_());
        return bytes;
    }

    std::mt19937 random_{7};
};

constexpr SIZE_T kGuard = 32;

TEST_F(WidePaths, Packed24BitSamplesBecomeTheSameSlots)
{
    for (const WideShape& shape : Shapes()) {
        SCOPED_TRACE(testing::Message() << shape.samples << " samples at offset " << shape.offset);
        const std::vector<UCHAR> client = randomBytes(kGuard + shape.offset + shape.samples * 3 + kGuard);
        const UCHAR* source = client.data() + kGuard + shape.offset;
        std::vector<LONG> wideSlots(shape.samples + 2 * kGuard, 0x5A5A5A5A);
        std::vector<LONG> portableSlots = wideSlots;

        ConvertFlat<Pcm24>(wideSlots.data() + kGuard, source, shape.samples);
        {
            nt::HiddenProcessorFeatures hidden(kWideFeatures);
            ConvertFlat<Pcm24>(portableSlots.data() + kGuard, source, shape.samples);
        }
        EXPECT_EQ(wideSlots, portableSlots);
    }
}

TEST_F(WidePaths, SlotsBecomeTheSamePacked24BitSamples)
{
    for (const WideShape& shape : Shapes()) {
        SCOPED_TRACE(testing::Message() << shape.samples << " samples at offset " << shape.offset);
        std::vector<LONG> slots(shape.samples);
        for (LONG& slot : slots)
            slot = static_cast<LONG>(random_());
        for (bool invert : { false, true }) {
            SCOPED_TRACE(invert ? "inverted" : "not inverted");
            std::vector<UCHAR> wideBytes = randomBytes(kGuard + shape.offset + shape.samples * 3 + kGuard);
            std::vector<UCHAR> portableBytes = wideBytes;
            auto convert = [&](std::vector<UCHAR>& bytes) {
                UCHAR* destination = bytes.data() + kGuard + shape.offset;
                if (invert)
                    ConvertFlatBack<Pcm24, true>(destination, slots.data(), shape.samples);
                else
                    ConvertFlatBack<Pcm24, false>(destination, slots.data(), shape.samples);
            };
            convert(wideBytes);
            {
                nt::HiddenProcessorFeatures hidden(kWideFeatures);
                convert(portableBytes);
            }
            EXPECT_EQ(wideBytes, portableBytes);
        }
    }
}

TEST_F(WidePaths, MixingPacked24BitSamplesGivesTheSameRing)
{
    for (const WideShape& shape : Shapes()) {
        SCOPED_TRACE(testing::Message() << shape.samples << " samples at offset " << shape.offset);
        const std::vector<UCHAR> client = randomBytes(shape.offset + shape.samples * 3);
        std::vector<LONG> wideRing(shape.samples);
        for (LONG& slot : wideRing)
            slot = static_cast<LONG>(random_());
        std::vector<LONG> portableRing = wideRing;

        MixFlat<Pcm24>(wideRing.data(), client.data() + shape.offset, shape.samples);
        {
            nt::HiddenProcessorFeatures hidden(kWideFeatures);
            MixFlat<Pcm24>(portableRing.data(), client.data() + shape.offset, shape.samples);
        }
        EXPECT_EQ(wideRing, portableRing);
    }
}

// Planes into ring frames and back, every plane count the loops carry, into frames exactly as
// wide as the run and wider (and the pair ring of two slots), for frame counts around the
// four-frame step.
TEST_F(WidePaths, PlanesInterleaveAndComeBackAsThePortableLoopsDoIt)
{
    for (ULONG count = 1; count <= kMaxPlanes; ++count) {
        for (ULONG stride : {count, count + 1, 2u, 8u, 10u, 12u}) {
            if (stride < count)
                continue;
            for (ULONG frames : {0u, 1u, 3u, 4u, 5u, 8u, 13u, 61u}) {
                SCOPED_TRACE(testing::Message() << count << " planes into frames of " << stride << ", " << frames
                                                << " frames");
                std::vector<std::vector<LONG>> planes(count, std::vector<LONG>(frames));
                LONG* pointers[kMaxPlanes] = {};
                for (ULONG c = 0; c < count; ++c) {
                    for (LONG& sample : planes[c])
                        sample = static_cast<LONG>(random_());
                    pointers[c] = planes[c].data();
                }
                std::vector<LONG> wideRing(static_cast<SIZE_T>(frames) * stride + kGuard, 0x5A5A5A5A);
                std::vector<LONG> portableRing = wideRing;
                PlaneLoops::Write[count](wideRing.data(), stride, pointers, 0, frames);
                {
                    nt::HiddenProcessorFeatures hidden(kWideFeatures);
                    PlaneLoops::Write[count](portableRing.data(), stride, pointers, 0, frames);
                }
                ASSERT_EQ(wideRing, portableRing);

                // Mixing the planes into the ring they were written to.
                std::vector<LONG> wideMixed = wideRing;
                std::vector<LONG> portableMixed = wideRing;
                PlaneLoops::Mix[count](wideMixed.data(), stride, pointers, 0, frames);
                {
                    nt::HiddenProcessorFeatures hidden(kWideFeatures);
                    PlaneLoops::Mix[count](portableMixed.data(), stride, pointers, 0, frames);
                }
                ASSERT_EQ(wideMixed, portableMixed);

                std::vector<std::vector<LONG>> wideBack(count, std::vector<LONG>(frames, 1));
                std::vector<std::vector<LONG>> portableBack = wideBack;
                LONG* wideOut[kMaxPlanes] = {};
                LONG* portableOut[kMaxPlanes] = {};
                const ULONG masks[kMaxPlanes] = {};
                for (ULONG c = 0; c < count; ++c) {
                    wideOut[c] = wideBack[c].data();
                    portableOut[c] = portableBack[c].data();
                }
                PlaneLoops::ReadPlain[count](wideRing.data(), stride, wideOut, masks, 0, frames);
                {
                    nt::HiddenProcessorFeatures hidden(kWideFeatures);
                    PlaneLoops::ReadPlain[count](wideRing.data(), stride, portableOut, masks, 0, frames);
                }
                ASSERT_EQ(wideBack, portableBack);
                EXPECT_EQ(wideBack, planes);
            }
        }
    }
}

} // namespace
} // namespace driver_stream_test
