#pragma once
// What a controller does to the frames between its DMA engines and the board's audio link: the
// monitor mixer, the output routers and the peak meters. The multi-track DMA hands it every
// block it moves, after the played slots came from the playback engines (zero for a stopped
// engine) and the captured slots from the board's inputs, and before the captured frames go to
// the capture engines and the played frames to the board.
//
// Threading: under the controller's state lock.

#include <span>

#include "sim/audio_link.h"

namespace sim {

class FrameProcessor {
public:
    virtual ~FrameProcessor() = default;
    // `played` may be rewritten (routing); `captured` too (the mixer return in slots 10-11).
    virtual void process(std::span<PlayedFrame> played, std::span<CapturedFrame> captured) = 0;
    // True while an output carries something other than the DMA (an input or the mixer): the
    // link must then run even with every engine stopped, as the hardware's monitor does.
    virtual bool outputsNeedTheLink() const = 0;
};

}  // namespace sim
