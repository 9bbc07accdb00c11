#pragma once
// What each played slot carries after a controller's output routers: the DMA's sample, a
// captured slot (an input, or the mixer return in 10-11), or silence. Decoded from the router
// registers once per block; applied per frame.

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

    void apply(PlayedFrame& played, const CapturedFrame& captured) const {
        for (unsigned slot = 0; slot < kPlayedSlots; ++slot) {
            const std::int8_t r = routes_[slot];
            if (r == kDma) continue;
            played[slot] = r == kSilent ? 0 : captured[static_cast<unsigned>(r)];
        }
    }

private:
    std::array<std::int8_t, kPlayedSlots> routes_{};
};

}  // namespace sim
