#pragma once
// The controller's sample clock: the rate-register codes and frame counting on virtual time.
//
// Frames are counted from an anchor (time, frame number); frame n+1 begins at the first
// nanosecond at or after anchorTime + (n + 1 - anchorFrame) / rate. Every rate change moves the
// anchor to the time of the change, so counts never jump. Rate 0 stops the count.
//
// The controller asks for the frame count at every register access, far more often than frames
// begin, so framesAt remembers the span of time its last answer holds for.
//
// Threading: none of its own; the owner serialises every call.

#include <array>
#include <cstdint>
#include <optional>

#include "sim/clock.h"

namespace sim {

namespace sample_rate {
struct CodeEntry {
    std::uint32_t hz;
    std::uint8_t code;
};
inline constexpr std::array<CodeEntry, 14> kCodes{{
    {8000, 6},   {9600, 3},   {11025, 10}, {12000, 2},  {16000, 5},   {22050, 9},   {24000, 1},
    {32000, 4},  {44100, 8},  {48000, 0},  {88200, 11}, {96000, 7},   {176400, 12}, {192000, 14},
}};
// Rate-register value that slaves the controller to the external clock.
inline constexpr std::uint8_t kSlaveToExternal = 0x10;
inline constexpr std::uint8_t kResetCode = 0;  // 48000 Hz

// Rate of an internal-clock code, nullopt for a code with no rate.
std::optional<std::uint32_t> rateOfCode(std::uint8_t code);
}  // namespace sample_rate

class SampleClock {
public:
    std::uint32_t rate() const { return rate_; }
    // Changes the rate from `now` on (0 stops the clock).
    void setRate(Nanos now, std::uint32_t hz);
    // Re-anchors at `now` without changing the rate (a start from idle begins a fresh frame).
    void restartAt(Nanos now);

    std::uint64_t framesAt(Nanos t);
    // First time at which framesAt() reaches `frame`; Clock::kNever when stopped.
    Nanos timeOfFrame(std::uint64_t frame) const;

private:
    std::uint64_t countFramesAt(Nanos t) const;
    void forgetRemembered() { rememberedUntil_ = 0; }

    std::uint32_t rate_ = 0;
    Nanos anchorTime_ = 0;
    std::uint64_t anchorFrame_ = 0;
    // framesAt(t) == rememberedFrames_ for every t in [rememberedFrom_, rememberedUntil_).
    Nanos rememberedFrom_ = 0;
    Nanos rememberedUntil_ = 0;
    std::uint64_t rememberedFrames_ = 0;
};

}  // namespace sim
