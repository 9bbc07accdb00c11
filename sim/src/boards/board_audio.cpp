#include "sim/boards/board_audio.h"

#include <cmath>
#include <numbers>

namespace sim::boards {
namespace {

constexpr std::size_t kRingFrames = 8192;
constexpr double kFullScale = 2147483648.0;  // 2^31: samples are left-justified 32-bit
constexpr std::uint64_t kNoFrame = ~std::uint64_t{0};

std::int32_t toSample(double value) {
    const double scaled = std::round(value * kFullScale);
    if (scaled >= kFullScale - 1) return INT32_MAX;
    if (scaled <= -kFullScale) return INT32_MIN;
    return static_cast<std::int32_t>(scaled);
}

Nanos frameTime(const FrameBlock& block, std::size_t i) {
    if (block.sampleRate == 0) return block.firstFrameTime;
    return block.firstFrameTime +
           static_cast<Nanos>(static_cast<double>(i) * kNanosPerSecond / block.sampleRate);
}

}  // namespace

BoardAudio::BoardAudio(const BoardProfile& profile, BoardChips& chips, std::mutex& boardMutex)
    : profile_(profile),
      chips_(chips),
      mutex_(boardMutex),
      outputs_(profile.analogOutputs.size() + 2),
      analogInputs_(profile.analogInputs.size()) {
    for (OutputState& output : outputs_) {
        output.ringFrame.assign(kRingFrames, kNoFrame);
        output.ringSample.assign(kRingFrames, 0);
    }
}

bool BoardAudio::setAnalogInput(unsigned jack, InputSignal signal) {
    if (jack >= analogInputs_.size()) return false;
    if (signal.kind == InputSignal::Kind::Loopback && !hasOutput(signal.from)) return false;
    analogInputs_[jack] = signal;
    return true;
}

bool BoardAudio::hasOutput(OutputJack jack) const {
    if (jack.kind == OutputJack::Kind::Digital) return profile_.digitalOutput && jack.index < 2;
    return jack.index < profile_.analogOutputs.size();
}

std::size_t BoardAudio::outputIndex(OutputJack jack) const {
    return jack.kind == OutputJack::Kind::Digital ? profile_.analogOutputs.size() + jack.index
                                                  : jack.index;
}

void BoardAudio::startRecording(OutputJack jack) {
    if (!hasOutput(jack)) return;
    OutputState& output = outputs_[outputIndex(jack)];
    output.recording = true;
    output.recorded = Recording{};
}

void BoardAudio::stopRecording(OutputJack jack) {
    if (hasOutput(jack)) outputs_[outputIndex(jack)].recording = false;
}

std::optional<Recording> BoardAudio::recording(OutputJack jack) const {
    if (!hasOutput(jack)) return std::nullopt;
    return outputs_[outputIndex(jack)].recorded;
}

bool BoardAudio::pathActive(const AnalogPath& path) const {
    return !path.activeWhenHigh || chips_.levels().high(*path.activeWhenHigh);
}

double BoardAudio::outputGain(const AnalogPath& path) const {
    if (!pathActive(path)) return 0.0;
    if (path.converter < 0) return 1.0;
    return chips_.converters()[static_cast<std::size_t>(path.converter)]->outputGain(path.channel);
}

double BoardAudio::inputGain(const AnalogPath& path) const {
    if (path.converter < 0) return 1.0;
    return chips_.converters()[static_cast<std::size_t>(path.converter)]->inputGain(path.channel);
}

void BoardAudio::carry(std::size_t index, std::uint64_t frame, std::int32_t sample) {
    OutputState& output = outputs_[index];
    output.ringFrame[frame % kRingFrames] = frame;
    output.ringSample[frame % kRingFrames] = sample;
    if (!output.recording) return;
    Recording& recorded = output.recorded;
    if (recorded.samples.empty()) {
        recorded.firstFrame = frame;
        recorded.sampleRate = linkRate_;
    }
    if (recorded.samples.size() < kMaxRecordedSamples) recorded.samples.push_back(sample);
}

void BoardAudio::playFrames(const FrameBlock& block, std::span<const PlayedFrame> frames) {
    std::lock_guard lock(mutex_);
    linkRate_ = block.sampleRate;
    std::vector<double> gains;
    for (const AnalogPath& path : profile_.analogOutputs) gains.push_back(outputGain(path));
    const std::size_t digitalBase = profile_.analogOutputs.size();

    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::uint64_t frame = block.firstFrameNumber + i;
        for (std::size_t jack = 0; jack < gains.size(); ++jack) {
            const std::int32_t played = frames[i][profile_.analogOutputs[jack].slot];
            carry(jack, frame, toSample(played / kFullScale * gains[jack]));
        }
        if (profile_.digitalOutput) {
            carry(digitalBase, frame, frames[i][kDigitalSlotLeft]);
            carry(digitalBase + 1, frame, frames[i][kDigitalSlotLeft + 1]);
        }
    }
}

double BoardAudio::signalAt(const InputSignal& signal, Nanos time, std::uint64_t frame) const {
    switch (signal.kind) {
        case InputSignal::Kind::Silence: return 0.0;
        case InputSignal::Kind::Sine: {
            const double seconds = static_cast<double>(time) / kNanosPerSecond;
            return signal.amplitude * std::sin(2.0 * std::numbers::pi * signal.frequencyHz * seconds);
        }
        case InputSignal::Kind::Loopback: {
            const std::uint64_t delay = signal.from.kind == OutputJack::Kind::Digital
                                            ? kDigitalLoopbackFrames
                                            : kAnalogLoopbackFrames;
            if (frame < delay) return 0.0;
            const OutputState& output = outputs_[outputIndex(signal.from)];
            const std::uint64_t source = frame - delay;
            if (output.ringFrame[source % kRingFrames] != source) return 0.0;
            return output.ringSample[source % kRingFrames] / kFullScale;
        }
    }
    return 0.0;
}

std::optional<std::uint32_t> BoardAudio::digitalInputRate() const {
    const bool loopback = digitalInput_.left.kind == InputSignal::Kind::Loopback ||
                          digitalInput_.right.kind == InputSignal::Kind::Loopback;
    if (loopback) return linkRate_;
    return digitalInput_.rate;
}

bool BoardAudio::plainReceiverLocked() const {
    const auto rate = digitalInputRate();
    return rate && *rate >= chips::Transceiver::kLowestLockRate &&
           *rate <= chips::Transceiver::kHighestLockRate;
}

bool BoardAudio::digitalReceiverLocked() const {
    if (const chips::Transceiver* transceiver = chips_.transceiver()) return transceiver->locked();
    return plainReceiverLocked();
}

void BoardAudio::captureFrames(const FrameBlock& block, std::span<CapturedFrame> frames) {
    std::lock_guard lock(mutex_);
    linkRate_ = block.sampleRate;
    std::vector<double> gains;
    std::vector<bool> active;
    std::uint32_t claimed = 0;  // slots an active analog path fills
    for (const AnalogPath& path : profile_.analogInputs) {
        gains.push_back(inputGain(path));
        active.push_back(pathActive(path));
        if (active.back()) claimed |= 1u << path.slot;
    }
    const bool digitalLive = profile_.digitalInput && digitalReceiverLocked();

    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::uint64_t frame = block.firstFrameNumber + i;
        const Nanos time = frameTime(block, i);
        CapturedFrame& out = frames[i];
        out.fill(0);
        for (std::size_t jack = 0; jack < gains.size(); ++jack) {
            if (!active[jack]) continue;
            out[profile_.analogInputs[jack].slot] =
                toSample(signalAt(analogInputs_[jack], time, frame) * gains[jack]);
        }
        if (digitalLive) {
            const InputSignal* channels[2] = {&digitalInput_.left, &digitalInput_.right};
            for (unsigned ch = 0; ch < 2; ++ch) {
                const unsigned slot = kDigitalSlotLeft + ch;
                if (claimed & (1u << slot)) continue;
                out[slot] = toSample(signalAt(*channels[ch], time, frame));
            }
        }
        // Slots kMonitorSlotLeft and +1 stay silent: no mixer path on the board yet.
    }
}

}  // namespace sim::boards
