// Envy24HT output router and peak meters.
#include "sim/ht_router.h"

namespace sim {

using namespace ht_router;

namespace {
// Each routing field is 3 bits wide. The left fields of the four analog pairs fill bits 8-19, the
// right fields fill bits 20-31, and the digital pair uses bits 0-5. Pair 2 therefore has its left
// field at bit 14 and its right field at bit 26.
constexpr unsigned kAnalogPairs = 4;
constexpr unsigned kLeftBase = 8;
constexpr unsigned kRightBase = 20;
constexpr unsigned kFieldBits = 3;
constexpr std::uint32_t kFieldMask = 0x7;
constexpr unsigned kDigitalLeftSlot = 8;
constexpr unsigned kDigitalRightSlot = 9;
constexpr std::uint32_t kSourceMixer = 1;
constexpr std::uint32_t kSourceFirstInput = 2;
constexpr std::uint32_t kSourceDigitalLeft = 6;
}  // namespace

void HtRouter::addRegisters(RegisterFile& mt) {
    mt.add({.name = "output routing", .offset = kRouting, .width = 4, .writable = 0xFFFFFFFFu,
            .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                decode(after);
            }});
    meters_.addRegisters(mt);
}

// mixerNoted_ is left alone, so the mixer note is made at most once in the router's life, not once
// per reset.
void HtRouter::reset() {
    routes_ = OutputRoutes{};
    meters_.reset();
}

void HtRouter::decode(std::uint32_t routing) {
    auto route = [&](std::uint32_t field) -> std::int8_t {
        field &= kFieldMask;
        if (field == 0) return OutputRoutes::kDma;
        if (field == kSourceMixer) {
            if (!mixerNoted_) {
                mixerNoted_ = true;
                notes_.unimplemented("output routed to a monitor mixer the Envy24HT does not have");
            }
            return OutputRoutes::kSilent;
        }
        // Field values 6 and 7 select slots 8 and 9, the digital pair. The remaining values 2 to 5
        // fall through to the line below and select slots 0 to 3.
        if (field >= kSourceDigitalLeft) {
            return static_cast<std::int8_t>(field == kSourceDigitalLeft ? kDigitalLeftSlot
                                                                        : kDigitalRightSlot);
        }
        return static_cast<std::int8_t>(field - kSourceFirstInput);
    };
    for (unsigned pair = 0; pair < kAnalogPairs; ++pair) {
        routes_.set(2 * pair, route(routing >> (kLeftBase + kFieldBits * pair)));
        routes_.set(2 * pair + 1, route(routing >> (kRightBase + kFieldBits * pair)));
    }
    routes_.set(kDigitalLeftSlot, route(routing));
    routes_.set(kDigitalRightSlot, route(routing >> kFieldBits));
}

void HtRouter::process(std::span<PlayedFrame> played, std::span<CapturedFrame> captured) {
    // Metering comes before routing because apply() is handed the same played frames; the meters
    // thus see them as they arrived. When every route is plain DMA, the second step is skipped.
    meters_.measure(played, captured);
    if (!routes_.allDma()) routes_.apply(played, captured);
}

}  // namespace sim
