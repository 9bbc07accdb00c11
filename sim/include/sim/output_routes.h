#pragma once
// What each played slot carries after a controller's output routers: the DMA's sample, a
// captured slot (an input, or the mixer return in 10-11), or silence. Decoded from the router
// registers when they are written; applied per block.

#include <array>
#include <cstdint>
#include <span>

#include "sim/audio_link.h"

namespace sim {

class OutputRoutes {
public:
    static constexpr std::int8_t kDma = -1;
    static constexpr std::int8_t kSilent = -2;

    OutputRoutes() { routes_.fill(kDma); }

    void set(unsigned slot, std::int8_t source) { routes_[slot] = source; }
    std::int8_t source(unsigned slot) const { return routes_[slot]; }
    bool allDma() const {
        for (std::int8_t r : routes_) {
            if (r != kDma) return false;
        }
        return true;
    }

    // Rewrites the routed slots of a block; a slot at a time, as each reads only captured slots.
    void apply(std::span<PlayedFrame> played, std::span<const CapturedFrame> captured) const {
        for (unsigned slot = 0; slot < kPlayedSlots; ++slot) {
            const std::int8_t r = routes_[slot];
            if (r == kDma) continue;
            if (r == kSilent) {
                for (PlayedFrame& frame : played) frame[slot] = 0;
                continue;
            }
            const auto from = static_cast<unsigned>(r);
            for (std::size_t i = 0; i < played.size(); ++i) played[i][slot] = captured[i][from];
        }
    }

private:
    std::array<std::int8_t, kPlayedSlots> routes_{};
};

}  // namespace sim
