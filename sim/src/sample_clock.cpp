// Sample clock: frame counting on virtual time with exact integer arithmetic.
#include "sim/sample_clock.h"

namespace sim {
namespace {
__extension__ typedef unsigned __int128 Wide;
}  // namespace

std::optional<std::uint32_t> sample_rate::rateOfCode(std::uint8_t code) {
    for (const CodeEntry& entry : kCodes) {
        if (entry.code == code) return entry.hz;
    }
    return std::nullopt;
}

void SampleClock::setRate(Nanos now, std::uint32_t hz) {
    anchorFrame_ = countFramesAt(now);
    anchorTime_ = now;
    rate_ = hz;
    forgetRemembered();
}

void SampleClock::restartAt(Nanos now) {
    anchorFrame_ = countFramesAt(now);
    anchorTime_ = now;
    forgetRemembered();
}

std::uint64_t SampleClock::framesAt(Nanos t) {
    if (t >= rememberedFrom_ && t < rememberedUntil_) return rememberedFrames_;
    const std::uint64_t frames = countFramesAt(t);
    // The count is monotonic in time and the next frame begins at timeOfFrame(frames + 1), so
    // the answer holds from t up to then.
    rememberedFrom_ = t;
    rememberedUntil_ = timeOfFrame(frames + 1);
    rememberedFrames_ = frames;
    return frames;
}

std::uint64_t SampleClock::countFramesAt(Nanos t) const {
    if (rate_ == 0 || t <= anchorTime_) return anchorFrame_;
    const Wide elapsed = t - anchorTime_;
    return anchorFrame_ + static_cast<std::uint64_t>(elapsed * rate_ / kNanosPerSecond);
}

Nanos SampleClock::timeOfFrame(std::uint64_t frame) const {
    if (frame <= anchorFrame_) return anchorTime_;
    if (rate_ == 0) return Clock::kNever;
    const Wide frames = frame - anchorFrame_;
    // Smallest t with (t - anchor) * rate / 1e9 >= frames.
    const Wide ns = (frames * kNanosPerSecond + rate_ - 1) / rate_;
    const Wide t = anchorTime_ + ns;
    return t >= Clock::kNever ? Clock::kNever : static_cast<Nanos>(t);
}

}  // namespace sim
