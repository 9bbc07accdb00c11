/*
 * Models converter chips that are programmed over a clocked serial line and reports the gain each
 * channel ends up with. Bits are gathered while the select is active, and the word takes effect
 * when the select is released. An accepted word changes one register and marks the cached gains
 * stale; the next gain query recomputes them for all channels by the rules of the chip kind.
 */
#include "sim/chips/converter.h"

#include <algorithm>
#include <cmath>

namespace sim::chips {
namespace {

constexpr unsigned kPowerRegister = 0;
constexpr unsigned kResetRegister = 1;
constexpr std::uint8_t kDacBit = 0x01;
constexpr std::uint8_t kAdcBit = 0x02;

constexpr unsigned kCodecInputGainLeft = 4;
constexpr unsigned kCodecOutputLeft = 6;
constexpr unsigned kFixedInputCodecOutputLeft = 4;

constexpr unsigned kOctalDacRunRegister = 1;
constexpr std::uint8_t kOctalDacRunBit = 0x02;
// Indexed by channel. The registers are not contiguous: channel 5 uses 7 but channel 6 uses 11, so
// base plus channel would not work.
constexpr std::array<unsigned, 8> kOctalDacAttenuation = {2, 3, 4, 5, 6, 7, 11, 12};
constexpr std::uint8_t kOctalDacMute = 0xFF;
constexpr double kOctalDacStepDb = 0.5;

constexpr unsigned kLochDacHoldRegister = 1;
constexpr std::uint8_t kLochDacHoldBit = 0x02;
constexpr unsigned kLochDacModeRegister = 2;
constexpr std::uint8_t kLochDacRunBit = 0x01;
constexpr std::array<unsigned, 8> kLochDacAttenuation = {4, 5, 6, 7, 8, 9, 11, 12};
constexpr std::uint8_t kLochDacLevelMask = 0x7F;
constexpr double kLochDacStepDb = 0.5;

constexpr unsigned kLochAdcRunRegister = 0;
constexpr std::uint8_t kLochAdcRunBits = 0x03;

// Amplitude ratio, not power: -20 dB gives 0.1.
double fromDb(double db) { return std::pow(10.0, db / 20.0); }

// Output attenuation code of the codecs: 0 mutes, 127 and above is 0 dB.
double codecAttenuation(std::uint8_t code) {
    if (code == 0) return 0.0;
    // Clamping first keeps codes above unity from amplifying. A code ten below unity gives minus
    // ten steps.
    return fromDb((std::min<int>(code, kCodecUnityLevel) - kCodecUnityLevel) * kCodecStepDb);
}

// Input gain code of the codecs: 0 mutes, below 127 attenuates, above 127 amplifies.
double codecInputGain(std::uint8_t code) {
    if (code == 0) return 0.0;
    if (code <= kCodecUnityLevel) return fromDb((code - kCodecUnityLevel) * kCodecStepDb);
    const int capped = std::min<int>(code, kCodecMaximumGain);
    // Above unity each code is worth kCodecGainStepDb instead of kCodecStepDb, and codes beyond
    // the maximum act like the maximum.
    return fromDb((capped - kCodecUnityLevel) * kCodecGainStepDb);
}

}  // namespace

Converter::Converter(std::string name, ConverterKind kind, ConverterWiring wiring,
                     ModelNotes& notes)
    : name_(std::move(name)),
      kind_(kind),
      wiring_(wiring),
      notes_(notes),
      input_(wiring.clock, wiring.data, kSetupTime) {}

void Converter::onSignals(const SignalChange& change) {
    const bool wasSelected = wiring_.select.active(change.before);
    const bool isSelected = wiring_.select.active(change.after);
    // Sampled on every change, selected or not, so that the input follows clock and data without
    // gaps.
    const std::optional<bool> bit = input_.sample(change);
    // The select must be active on both sides of the change, so a clock edge that coincides with a
    // select edge adds no bit.
    if (bit && wasSelected && isSelected) {
        // The first bit received ends up most significant.
        shift_ = (shift_ << 1) | (*bit ? 1u : 0u);
        ++bits_;
    }
    if (!wasSelected && isSelected) {
        bits_ = 0;
        shift_ = 0;
    }
    if (wasSelected && !isSelected) finishWord(change.time);
}

void Converter::finishWord(Nanos time) {
    if (bits_ == 0) return;  // a select without clocks (a select field passing by)
    // A word of the wrong length is dropped whole: no register changes, and the gains stay valid.
    if (bits_ != kWordBits) {
        ++malformed_;
        notes_.misuse(name_ + ": word of " + std::to_string(bits_) + " bits ignored");
        return;
    }
    // The upper byte carries both the chip address and the register index, the lower byte the new
    // value.
    const auto address = static_cast<std::uint8_t>(shift_ >> 8);
    const auto value = static_cast<std::uint8_t>(shift_);
    // A word for another chip address is counted but is not reported as misuse.
    if ((address & kChipAddressMask) != wiring_.chipAddress) {
        ++otherChip_;
        return;
    }
    registers_[address & kRegisterMask] = value;
    // Without this the gain queries would keep returning values from before the write.
    gainsValid_ = false;
    ++accepted_;
    lastWordTime_ = time;
}

unsigned Converter::outputChannels() const {
    switch (kind_) {
        case ConverterKind::CodecWithInputGain:
        case ConverterKind::CodecFixedInput: return 2;
        case ConverterKind::EightChannelDac:
        case ConverterKind::MultiChannelDac: return 8;
        case ConverterKind::StereoAdc: return 0;
    }
    return 0;
}

unsigned Converter::inputChannels() const {
    switch (kind_) {
        case ConverterKind::CodecWithInputGain:
        case ConverterKind::CodecFixedInput:
        case ConverterKind::StereoAdc: return 2;
        default: return 0;
    }
}

double Converter::outputGain(unsigned channel) const {
    // Protects the array access. A channel below kMaxChannels that this kind lacks also reads 0.0,
    // through the compute methods.
    if (channel >= kMaxChannels) return 0.0;
    refreshGains();
    return outputGains_[channel];
}

double Converter::inputGain(unsigned channel) const {
    if (channel >= kMaxChannels) return 0.0;
    refreshGains();
    return inputGains_[channel];
}

// Fills the cache from const queries, so several register writes in a row cost one recomputation
// at the next query.
void Converter::refreshGains() const {
    if (gainsValid_) return;
    for (unsigned channel = 0; channel < kMaxChannels; ++channel) {
        outputGains_[channel] = computeOutputGain(channel);
        inputGains_[channel] = computeInputGain(channel);
    }
    gainsValid_ = true;
}

double Converter::computeOutputGain(unsigned channel) const {
    // Also keeps the channel within the eight-entry attenuation tables used below.
    if (channel >= outputChannels()) return 0.0;
    const auto& r = registers_;
    switch (kind_) {
        case ConverterKind::CodecWithInputGain:
        case ConverterKind::CodecFixedInput: {
            // The bit has to be set in both registers; clearing it in either one silences the
            // outputs.
            if (!(r[kPowerRegister] & kDacBit) || !(r[kResetRegister] & kDacBit)) return 0.0;
            const unsigned base = kind_ == ConverterKind::CodecWithInputGain
                                      ? kCodecOutputLeft
                                      : kFixedInputCodecOutputLeft;
            return codecAttenuation(r[base + channel]);
        }
        case ConverterKind::EightChannelDac: {
            if (!(r[kOctalDacRunRegister] & kOctalDacRunBit)) return 0.0;
            const std::uint8_t code = r[kOctalDacAttenuation[channel]];
            // Codes count downwards from 0 dB: 40 is -20 dB, a gain of 0.1. 0xFF is a true mute
            // rather than -127.5 dB.
            return code == kOctalDacMute ? 0.0 : fromDb(-code * kOctalDacStepDb);
        }
        case ConverterKind::MultiChannelDac: {
            // The two bits have opposite senses: the run bit must be set and the hold bit clear.
            if (!(r[kLochDacModeRegister] & kLochDacRunBit) ||
                (r[kLochDacHoldRegister] & kLochDacHoldBit)) {
                return 0.0;
            }
            // Here a higher level is louder, the reverse of the eight-channel kind. The top bit is
            // masked off, so 0x80 mutes just as 0x00 does.
            const int level = r[kLochDacAttenuation[channel]] & kLochDacLevelMask;
            return level == 0 ? 0.0 : fromDb((level - kCodecUnityLevel) * kLochDacStepDb);
        }
        case ConverterKind::StereoAdc: return 0.0;
    }
    return 0.0;
}

double Converter::computeInputGain(unsigned channel) const {
    if (channel >= inputChannels()) return 0.0;
    const auto& r = registers_;
    switch (kind_) {
        case ConverterKind::CodecWithInputGain:
            if (!(r[kPowerRegister] & kAdcBit) || !(r[kResetRegister] & kAdcBit)) return 0.0;
            return codecInputGain(r[kCodecInputGainLeft + channel]);
        case ConverterKind::CodecFixedInput:
            if (!(r[kPowerRegister] & kAdcBit) || !(r[kResetRegister] & kAdcBit)) return 0.0;
            // This kind has no input gain code to apply, so a running input passes at unity.
            return 1.0;
        case ConverterKind::StereoAdc:
            // Both bits are needed: 0x01 or 0x02 alone leaves the input silent.
            return (r[kLochAdcRunRegister] & kLochAdcRunBits) == kLochAdcRunBits ? 1.0 : 0.0;
        default: return 0.0;
    }
}

}  // namespace sim::chips
