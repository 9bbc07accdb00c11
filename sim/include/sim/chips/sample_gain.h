#pragma once
// A linear gain applied to left-justified 32-bit samples with integer arithmetic only.
//
// The gain is held exactly as the converter's level gives it in double precision: an integer
// mantissa below 2^53 and a power of two. Applying it forms the exact product in 128 bits,
// rounds it to 53 significant bits (ties to even) and then to a whole sample (halves away from
// zero), saturating at full scale. That is bit for bit what scaling the sample in double
// precision and rounding it gives, which is how the board's analog paths have always sounded;
// recordings made before the sample path became integer stay valid.
//
// Threading: a value type; no state of its own.

#include <cmath>
#include <cstdint>

namespace sim::chips {

class SampleGain {
public:
    // gain >= 0 (a converter's linear gain; 0 mutes).
    static SampleGain fromLinear(double gain) {
        SampleGain g;
        g.linear_ = gain;
        if (!(gain > 0.0)) return g;
        int exponent = 0;
        const double fraction = std::frexp(gain, &exponent);  // gain = fraction * 2^exponent
        g.mantissa_ = static_cast<std::uint64_t>(std::ldexp(fraction, kMantissaBits));
        g.exponent_ = exponent - kMantissaBits;
        return g;
    }
    static SampleGain unity() { return fromLinear(1.0); }

    bool isZero() const { return mantissa_ == 0; }
    bool isUnity() const { return linear_ == 1.0; }
    double linear() const { return linear_; }

    std::int32_t apply(std::int32_t sample) const {
        const bool negative = sample < 0;
        const std::uint64_t magnitude =
            negative ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(sample))
                     : static_cast<std::uint64_t>(sample);
        unsigned __int128 product = static_cast<unsigned __int128>(magnitude) * mantissa_;
        if (product == 0) return 0;
        int exponent = exponent_;
        // Round to 53 significant bits. Ties are rounded up rather than to even: the two differ
        // only where one candidate is a whole sample and a half, which the rounding below takes
        // away from zero either way, so the result is the same.
        const int excess = bitLength(product) - kMantissaBits;
        if (excess > 0) {
            const unsigned __int128 rest = product & ((static_cast<unsigned __int128>(1) << excess) - 1);
            const unsigned __int128 half = static_cast<unsigned __int128>(1) << (excess - 1);
            product >>= excess;
            if (rest >= half) ++product;
            exponent += excess;
        }
        // Then to a whole sample, halves away from zero; anything at or past full scale saturates.
        std::uint64_t rounded;
        if (exponent >= 0) {
            if (exponent > 32) return negative ? INT32_MIN : INT32_MAX;
            const unsigned __int128 whole = product << exponent;
            rounded = whole > kSaturated ? kSaturated : static_cast<std::uint64_t>(whole);
        } else if (exponent < -kMantissaBits - 1) {
            return 0;
        } else {
            const int shift = -exponent;
            const unsigned __int128 whole = (product + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift;
            rounded = whole > kSaturated ? kSaturated : static_cast<std::uint64_t>(whole);
        }
        if (negative) return rounded >= kFullScale ? INT32_MIN : -static_cast<std::int32_t>(rounded);
        return rounded >= kFullScale - 1 ? INT32_MAX : static_cast<std::int32_t>(rounded);
    }

private:
    static constexpr int kMantissaBits = 53;
    static constexpr std::uint64_t kFullScale = std::uint64_t{1} << 31;
    static constexpr std::uint64_t kSaturated = std::uint64_t{1} << 32;

    static int bitLength(unsigned __int128 value) {
        const auto high = static_cast<std::uint64_t>(value >> 64);
        if (high != 0) return 128 - __builtin_clzll(high);
        return 64 - __builtin_clzll(static_cast<std::uint64_t>(value));
    }

    std::uint64_t mantissa_ = 0;
    int exponent_ = 0;
    double linear_ = 0.0;
};

}  // namespace sim::chips
