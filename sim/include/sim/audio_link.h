#pragma once
// The controller's serial audio link to the board's converters and transceiver.
//
// The controller's DMA engines hand every played frame to the link and take every captured frame
// from it, at the sample clock. The board implements this interface. Frames arrive in blocks,
// always in order and without gaps while an engine runs. The controller catches up lazily: it
// moves the frames due by now() when something looks (a register access, a period interrupt, a
// probe, or the controller's synchronize()), so a block may arrive after its time;
// `firstFrameTime` tells when the block's first frame was on the link, and each further frame
// follows 1/sampleRate later. A captured frame should carry what the inputs held at its time.
//
// Slot layout of one frame: 32-bit left-justified samples.
//   Played slots 0-9: analog outputs in 0-7, the digital output pair in 8-9.
//   Captured slots 0-11: analog inputs in 0-7, the digital input pair in 8-9, the monitor-mix
//   return in 10-11 (the controller's mixer fills these; what the board leaves there is
//   replaced).
// A played slot whose engine is stopped carries zeros unless a router sends it something else.
// Captured frames are asked for while any engine runs (the mixer and meters take the inputs
// too), before the same frames are played; played frames are handed over while at least one
// playback engine runs or a router sends an input or the mixer to an output (then also with
// every engine stopped).
//
// Threading: called from whatever thread made the controller catch up (a register access, a
// clock event, a probe), never concurrently for one controller, with the controller's state
// lock held. The implementation must not access the controller's registers; it may call the
// controller's board-side inputs (for example the external clock) from the same thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/clock.h"

namespace sim {

inline constexpr unsigned kPlayedSlots = 10;
// The most frames one playFrames or captureFrames call carries.
inline constexpr std::size_t kMaxLinkBlockFrames = 1024;
inline constexpr unsigned kCapturedSlots = 12;

using PlayedFrame = std::array<std::int32_t, kPlayedSlots>;
using CapturedFrame = std::array<std::int32_t, kCapturedSlots>;

struct FrameBlock {
    Nanos firstFrameTime = 0;
    std::uint32_t sampleRate = 0;
    // Running number of the first frame on the sample clock since power-on.
    std::uint64_t firstFrameNumber = 0;
};

class AudioLink {
public:
    virtual ~AudioLink() = default;
    virtual void playFrames(const FrameBlock& block, std::span<const PlayedFrame> frames) = 0;
    // Fill `frames` with what the board's inputs deliver.
    virtual void captureFrames(const FrameBlock& block, std::span<CapturedFrame> frames) = 0;
    // The most frames the next block may carry. A board whose inputs take a loopback cable of d
    // frames asks for blocks of at most d frames, so that what a cable delivers was played in an
    // earlier block, never in the one being captured. Any thread; cheap.
    virtual std::size_t blockLimitFrames() const { return kMaxLinkBlockFrames; }
};

}  // namespace sim
