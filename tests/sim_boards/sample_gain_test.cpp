// The integer sample gain against scaling in double precision and rounding, the way the analog
// paths computed it before: every level code of the converters, gains that make exact halves
// (0.5, 1.5) and gains that saturate, over edge samples and a long pseudo-random run.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/chips/converter.h"
#include "sim/chips/sample_gain.h"

namespace sim::chips {
namespace {

std::int32_t ScaledInDouble(std::int32_t sample, double gain) {
    constexpr double kFullScale = 2147483648.0;
    const double scaled = std::round(sample / kFullScale * gain * kFullScale);
    if (scaled >= kFullScale - 1) return INT32_MAX;
    if (scaled <= -kFullScale) return INT32_MIN;
    return static_cast<std::int32_t>(scaled);
}

struct GainFamily {
    const char* name;
    std::vector<double> gains;
    friend void PrintTo(const GainFamily& family, std::ostream* out) { *out << family.name; }
};

std::vector<double> DbSteps(int first, int last, double stepDb) {
    std::vector<double> gains;
    for (int code = first; code <= last; ++code) gains.push_back(std::pow(10.0, code * stepDb / 20.0));
    return gains;
}

class SampleGainAgainstDouble : public ::testing::TestWithParam<GainFamily> {};

TEST_P(SampleGainAgainstDouble, EverySampleComesOutAsScalingInDoublePrecisionGivesIt) {
    std::vector<std::int32_t> samples = {0, 1, -1, 2, -2, 3, -3, 255, -255, 0x7FFF, -0x8000, 0x40000000,
                                         -0x40000000, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
    std::uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        samples.push_back(static_cast<std::int32_t>(state));
        samples.push_back(static_cast<std::int32_t>(state) >> (i % 24));  // small ones too
    }
    for (double gain : GetParam().gains) {
        const SampleGain integer = SampleGain::fromLinear(gain);
        unsigned mismatches = 0;
        for (std::int32_t sample : samples) {
            if (integer.apply(sample) != ScaledInDouble(sample, gain) && mismatches++ < 3)
                ADD_FAILURE() << "gain " << gain << ", sample " << sample << ": " << integer.apply(sample)
                              << " instead of " << ScaledInDouble(sample, gain);
        }
        EXPECT_EQ(mismatches, 0u) << "gain " << gain;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gains, SampleGainAgainstDouble,
    ::testing::Values(GainFamily{"CodecAttenuationCodes", DbSteps(-126, 0, kCodecStepDb)},
                      GainFamily{"CodecInputGainAboveUnity", DbSteps(1, 36, kCodecGainStepDb)},
                      GainFamily{"HalfDecibelAttenuationCodes", DbSteps(-254, 0, 0.5)},
                      GainFamily{"ExactHalvesAndPowersOfTwo", {0.0, 0.5, 1.0, 1.5, 2.0, 0.25, 3.0, 1e-9}},
                      // Products that fall exactly between two doubles: ties to even.
                      GainFamily{"NeighboursOfUnity", {std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0),
                                                       std::nextafter(0.75, 1.0), std::nextafter(1.25, 2.0)}}),
    [](const ::testing::TestParamInfo<GainFamily>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim::chips
