#pragma once
// A converter chip (ADC/DAC codec or DAC) on a board's serial control interface.
//
// Models the control port of the stereo codecs and multichannel DACs the boards carry: a word is
// 16 bits, most significant first, clocked in on rising clock edges while the chip is selected,
// and takes effect when the select is released after exactly 16 bits. The first byte is the
// address byte: its top three bits are the chip address (101 on most boards, 001 on Orvik Weir
// and on the first converter of Orvik Loch) and its low five bits the register; the second byte
// is the value. A word for another chip address is ignored; a word of the wrong length is guest
// misuse and changes nothing. Registers come up at 0: powered down, in reset and muted, so sound
// only passes once the driver has programmed the chip.
//
// What the registers do to the audio depends on the kind of chip (ConverterKind). Left out: the
// chips' de-emphasis filters, digital interface formats and clock-mode pins, which the
// simulation's audio link does not need.
//
// Threading: none of its own; the board serialises signal changes, audio and probes.

#include <array>
#include <cstdint>
#include <string>

#include "sim/chips/board_signals.h"
#include "sim/chips/clocked_input.h"
#include "sim/model_notes.h"

namespace sim::chips {

enum class ConverterKind {
    // Stereo codec with input gain and output attenuation (Orvik Brook, Rill, Fell, Kestrel):
    // register 0 power (bit 0 DAC, bit 1 ADC), 1 reset release (bit 0 DAC, bit 1 ADC),
    // 4/5 input gain left/right, 6/7 output attenuation left/right.
    CodecWithInputGain,
    // Stereo codec whose inputs have fixed gain (Orvik Mere, TDIF, Q-LINK): registers 0 and 1 as
    // above, 4/5 output attenuation left/right.
    CodecFixedInput,
    // Eight-channel DAC (Orvik Weir): register 1 bit 1 runs the DACs; attenuation of channels
    // 1-6 in registers 2-7 and of channels 7-8 in registers 11-12, in 0.5 dB steps, 255 = mute.
    EightChannelDac,
    // Multichannel DAC of Orvik Loch: register 2 bit 0 releases reset, register 1 bit 1 holds
    // (mutes) the outputs; attenuation of channel n in register n + 4 (n + 5 from channel 6 on),
    // low seven bits, 127 = 0 dB in 0.5 dB steps, 0 = mute.
    MultiChannelDac,
    // Stereo ADC of Orvik Loch: register 0 bits 0-1 both set run it; fixed gain.
    StereoAdc,
};

// Level codes shared by the codecs: 127 = 0 dB, 0 = mute. Below 127 a step is 117/256 dB; the
// codecs' input gain goes on above 127 in 0.5 dB steps up to +18 dB (163).
inline constexpr std::uint8_t kCodecUnityLevel = 127;
inline constexpr double kCodecStepDb = 117.0 / 256.0;
inline constexpr double kCodecGainStepDb = 0.5;
inline constexpr std::uint8_t kCodecMaximumGain = 163;

struct ConverterWiring {
    ChipSelect select;
    Signal clock;
    Signal data;
    std::uint8_t chipAddress = 0xA0;  // the top three bits of the address byte
};

class Converter : public SignalListener {
public:
    static constexpr unsigned kRegisterCount = 32;
    static constexpr unsigned kWordBits = 16;
    static constexpr std::uint8_t kChipAddressMask = 0xE0;
    static constexpr std::uint8_t kRegisterMask = 0x1F;
    static constexpr Nanos kSetupTime = 10;  // ns of data setup before the clock edge

    Converter(std::string name, ConverterKind kind, ConverterWiring wiring, ModelNotes& notes);

    void onSignals(const SignalChange& change) override;

    // Analog path: linear gain of an output (DAC) or input (ADC) channel; 0 when muted, powered
    // down or in reset.
    unsigned outputChannels() const;
    unsigned inputChannels() const;
    double outputGain(unsigned channel) const;
    double inputGain(unsigned channel) const;

    // Probes.
    const std::string& name() const { return name_; }
    ConverterKind kind() const { return kind_; }
    const ConverterWiring& wiring() const { return wiring_; }
    std::uint8_t reg(unsigned index) const { return registers_.at(index); }
    const std::array<std::uint8_t, kRegisterCount>& registers() const { return registers_; }
    std::uint64_t wordsAccepted() const { return accepted_; }
    std::uint64_t wordsForOtherChips() const { return otherChip_; }
    std::uint64_t malformedWords() const { return malformed_; }
    std::uint64_t setupViolations() const { return input_.setupViolations(); }
    Nanos lastWordTime() const { return lastWordTime_; }

private:
    static constexpr unsigned kMaxChannels = 8;

    void finishWord(Nanos time);
    // The gains follow the registers; the audio path asks for them with every block, so they are
    // worked out once per register change.
    void refreshGains() const;
    double computeOutputGain(unsigned channel) const;
    double computeInputGain(unsigned channel) const;

    std::string name_;
    ConverterKind kind_;
    ConverterWiring wiring_;
    ModelNotes& notes_;
    ClockedInput input_;
    std::array<std::uint8_t, kRegisterCount> registers_{};
    bool selected_ = false;
    unsigned bits_ = 0;
    std::uint32_t shift_ = 0;
    std::uint64_t accepted_ = 0;
    std::uint64_t otherChip_ = 0;
    std::uint64_t malformed_ = 0;
    Nanos lastWordTime_ = 0;
    mutable bool gainsValid_ = false;
    mutable std::array<double, kMaxChannels> outputGains_{};
    mutable std::array<double, kMaxChannels> inputGains_{};
};

}  // namespace sim::chips
