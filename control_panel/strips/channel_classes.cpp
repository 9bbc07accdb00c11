/*
 * Turns each strip kind into a StripBinding that CMixerChannel can run without knowing the kind. A
 * binding joins functions that pick the kind's level and pan arrays out of the device record, the
 * library setters for them, the pair's first mask bit and first meter, and the starting feature
 * flags. The class constructors pick the binding for their b and hand it to the base, which keeps
 * it and later adjusts its own copy of the flags to the board's model.
 */
#include "channel_classes.h"

namespace {
// Feature flags by position (see StripFeatures).
enum : int {
    kIsAnalogOutput = 0, kIsAnalogInput = 1, kLightStyle = 2, kShowBalance = 3, kShowPan = 5,
    kShowSolo = 9, kShowMute = 11, kShowLink = 13, kShowFaders = 15, kDisplayOnly = 17,
    kHideLevelButtons = 18, kShowSource = 19,
};

// Mask bits of each kind's left channel at b = 0, and its first meter.
constexpr int kInputMixerBit = 42, kSwReturnBit = 0, kMixerOutputBit = 18, kOutputBit = 20, kInputBit = 30;
constexpr int kInputMeter = 0, kSwReturnMeter = 10, kOutputMeter = 20, kMixerOutputMeter = 30;

// These accessors return the start of an array inside the caller's record, so a strip reads the
// current data each time and stores no pointer into it.
float* inputMixerLevels(DEVICE_DATA& d) { return d.inputMixerLevel; }
float* inputMixerPans(DEVICE_DATA& d) { return d.inputMixerPan; }
float* swReturnLevels(DEVICE_DATA& d) { return d.swReturnMixerLevel; }
float* swReturnPans(DEVICE_DATA& d) { return d.swReturnMixerPan; }
float* mixerOutputLevels(DEVICE_DATA& d) { return d.mixerOutputLevel; }
float* dacLevels(DEVICE_DATA& d) { return d.dacLevel; }
float* adcLevels(DEVICE_DATA& d) { return d.adcLevel; }

// Bit and meter both move with b: b = 2 gives mask bit 42 + 2 = 44 and meter 0 + 2 = 2 for the
// left channel.
StripBinding inputMixer(int b) {
    return {inputMixerLevels, inputMixerPans, false, depSetInputMixerLevel, depSetInputMixerPan,
            kInputMixerBit + b, kInputMeter + b,
            StripFeatures::WithSet({kLightStyle, kShowBalance, kShowPan, kShowSolo, kShowMute, kShowLink, kShowFaders,
                                    kHideLevelButtons})};
}
StripBinding swReturn(int b) {
    return {swReturnLevels, swReturnPans, false, depSetSWReturnMixerLevel, depSetSWReturnMixerPan,
            kSwReturnBit + b, kSwReturnMeter + b,
            StripFeatures::WithSet({kShowBalance, kShowPan, kShowSolo, kShowMute, kShowLink, kShowFaders, kHideLevelButtons})};
}
// Takes no b because the record has just two mixer output levels. The null pan accessor and setter
// tell CMixerChannel to skip pan work.
StripBinding mixerOutput() {
    return {mixerOutputLevels, nullptr, false, depSetMixerOutputLevel, nullptr, kMixerOutputBit, kMixerOutputMeter,
            StripFeatures::WithSet({kShowBalance, kShowMute, kShowLink, kShowFaders, kHideLevelButtons})};
}
StripBinding output(int b) {
    return {dacLevels, nullptr, true, depSetDACLevel, nullptr, kOutputBit + b, kOutputMeter + b,
            StripFeatures::WithSet({kIsAnalogOutput, kShowBalance, kShowSolo, kShowMute, kShowLink, kShowFaders,
                                    kHideLevelButtons, kShowSource})};
}
// Uses the same levels, bits and meters as output(). At b = 8 ApplyModel leaves kDisplayOnly
// alone, so the flag set here stands for every board.
StripBinding digitalOutput(int b) {
    return {dacLevels, nullptr, true, depSetDACLevel, nullptr, kOutputBit + b, kOutputMeter + b,
            StripFeatures::WithSet({kIsAnalogOutput, kShowFaders, kDisplayOnly, kHideLevelButtons, kShowSource})};
}
// Shares its meters with inputMixer but has mask bits of its own. kHideLevelButtons is a starting
// value that ApplyModel clears for the boards it lists.
StripBinding input(int b) {
    return {adcLevels, nullptr, false, depSetADCLevel, nullptr, kInputBit + b, kInputMeter + b,
            StripFeatures::WithSet({kIsAnalogInput, kLightStyle, kShowLink, kShowFaders, kDisplayOnly, kHideLevelButtons})};
}
StripBinding digitalInput(int b) {
    return {adcLevels, nullptr, false, depSetADCLevel, nullptr, kInputBit + b, kInputMeter + b,
            StripFeatures::WithSet({kIsAnalogInput, kLightStyle, kShowFaders, kDisplayOnly, kHideLevelButtons})};
}
}  // namespace

CInputMixerChannel::CInputMixerChannel(COrcaDialog* main, UINT captionId, int b)
    : CMixerChannel(main, captionId, b, inputMixer(b)) {}
CSWReturnMixerChannel::CSWReturnMixerChannel(COrcaDialog* main, UINT captionId, int b)
    : CMixerChannel(main, captionId, b, swReturn(b)) {}
// The b argument is dropped and 0 passed on, since a larger b would index past the pair's two
// levels.
CMixerOutputChannel::CMixerOutputChannel(COrcaDialog* main, UINT captionId, int)
    : CMixerChannel(main, captionId, 0, mixerOutput()) {}
COutputChannel::COutputChannel(COrcaDialog* main, UINT captionId, int b)
    : CMixerChannel(main, captionId, b, output(b)) {}
CDigitalOutputChannel::CDigitalOutputChannel(COrcaDialog* main, UINT captionId, int b)
    : CMixerChannel(main, captionId, b, digitalOutput(b)) {}
CInputChannel::CInputChannel(COrcaDialog* main, UINT captionId, int b)
    : CMixerChannel(main, captionId, b, input(b)) {}
CDigitalInputChannel::CDigitalInputChannel(COrcaDialog* main, UINT captionId, int b)
    : CMixerChannel(main, captionId, b, digitalInput(b)) {}
