#pragma once
// The Envy24HT's output router at MT 0x2C and its peak meters. The Envy24HT has no monitor
// mixer; its router picks, per played slot, a three-bit source:
//   analog outputs 0-7: pair j's left channel at bits 8 + 3j, right channel at bits 20 + 3j;
//   digital output pair: left at bits 0-2, right at bits 3-5;
//   0 DMA, 2-5 captured input slots 0-3, 6 the digital input's left, 7 its right channel.
// Source 1 would be a mixer this controller lacks: the output is silent and it is noted once.
// Peak meters as on the Envy24 (peak_meters.h); the two mixer meters stay at 0.
//
// Threading: under the controller's state lock.

#include "sim/frame_processor.h"
#include "sim/model_notes.h"
#include "sim/output_routes.h"
#include "sim/peak_meters.h"
#include "sim/register_file.h"

namespace sim {

namespace ht_router {
inline constexpr std::uint16_t kRouting = 0x2C;
}  // namespace ht_router

class HtRouter : public FrameProcessor {
public:
    explicit HtRouter(ModelNotes& notes) : notes_(notes), meters_(notes) {}

    void addRegisters(RegisterFile& mt);
    void reset();

    void process(std::span<PlayedFrame> played, std::span<CapturedFrame> captured) override;
    bool outputsNeedTheLink() const override { return !routes_.allDma(); }

    std::uint8_t peek(unsigned meter) const { return meters_.peek(meter); }
    const OutputRoutes& routes() const { return routes_; }

private:
    void decode(std::uint32_t routing);

    ModelNotes& notes_;
    PeakMeters meters_;
    OutputRoutes routes_;
    bool mixerNoted_ = false;
};

}  // namespace sim
