// StripFeatures: which controls a channel strip shows and which of them take input. Each flag is
// a 32-bit word holding 0 or 1, kept in this order (the record is 22 words); positions 7, 8 and
// 20 carry no meaning. Built from a list of the positions that are set.
#pragma once

#include <cstdint>
#include <initializer_list>

struct StripFeatures {
    std::uint32_t isAnalogOutput = 0;    // 0: the output model rule applies
    std::uint32_t isAnalogInput = 0;     // 1: the input model rule applies; room for three rows of level buttons
    std::uint32_t lightStyle = 0;        // 2: light meter face and colours
    std::uint32_t showBalance = 0;       // 3
    std::uint32_t balanceDisabled = 0;   // 4
    std::uint32_t showPan = 0;           // 5
    std::uint32_t panDisabled = 0;       // 6
    std::uint32_t unused7 = 0;           // 7
    std::uint32_t unused8 = 0;           // 8
    std::uint32_t showSolo = 0;          // 9
    std::uint32_t soloDisabled = 0;      // 10
    std::uint32_t showMute = 0;          // 11
    std::uint32_t muteDisabled = 0;      // 12
    std::uint32_t showLink = 0;          // 13
    std::uint32_t linkDisabled = 0;      // 14
    std::uint32_t showFaders = 0;        // 15
    std::uint32_t fadersDisabled = 0;    // 16
    std::uint32_t displayOnly = 0;       // 17: no balance, solo, mute or link; faders without a cap
    std::uint32_t hideLevelButtons = 0;  // 18: level buttons and their captions hidden
    std::uint32_t showSource = 0;        // 19: output source caption and selector
    std::uint32_t unused20 = 0;          // 20
    std::uint32_t allDisabled = 0;       // 21: every control greyed

    static constexpr int kCount = 22;

    // The flag at a position (0..21); a position outside the record is null.
    constexpr std::uint32_t* At(int position) {
        return position >= 0 && position < kCount ? &(&isAnalogOutput)[position] : nullptr;
    }
    constexpr std::uint32_t Get(int position) const {
        return position >= 0 && position < kCount ? (&isAnalogOutput)[position] : 0;
    }
    static constexpr StripFeatures WithSet(std::initializer_list<int> positions) {
        StripFeatures f;
        for (int p : positions)
            if (std::uint32_t* flag = f.At(p)) *flag = 1;
        return f;
    }
    friend constexpr bool operator==(const StripFeatures&, const StripFeatures&) = default;
};

static_assert(sizeof(StripFeatures) == StripFeatures::kCount * sizeof(std::uint32_t));
