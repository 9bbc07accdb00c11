// The board's audio link fed directly, as the controller does: converter registers act on the
// analog jacks, the digital pair passes untouched, inputs come through gain and receiver lock,
// and loopback cables deliver what their output carried.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "board_rig.h"

namespace sim::boards::test {
namespace {

constexpr double kFullScale = 2147483648.0;
constexpr std::int32_t kHalfScale = 0x40000000;

class KestrelAudio : public ::testing::Test {
protected:
    void SetUp() override { rig.setupGpio(0x7B, 0x70); }

    // Protocol A2: codec 0 on line 5, clock 1, data 3.
    void writeCodec0(std::uint8_t reg, std::uint8_t value) {
        rig.set(5, false);
        rig.wait(kMicro);
        rig.clock1Byte(static_cast<std::uint8_t>(0xA0 | reg));
        rig.clock1Byte(value);
        rig.set(5, true);
        rig.wait(kMicro);
    }
    void powerUpCodec0() {
        writeCodec0(0, 0x07);
        writeCodec0(1, 0x03);
    }

    void play(std::size_t count, PlayedFrame frame) {
        std::vector<PlayedFrame> frames(count, frame);
        rig.board->audioLink().playFrames({rig.clock.now(), 48000, nextPlayed}, frames);
        nextPlayed += count;
    }
    std::vector<CapturedFrame> capture(std::size_t count, std::uint64_t first) {
        std::vector<CapturedFrame> frames(count);
        rig.board->audioLink().captureFrames({0, 48000, first}, frames);
        return frames;
    }
    std::vector<std::int32_t> recorded(OutputJack jack) {
        return rig.board->recording(jack)->samples;
    }

    BoardRig rig{BoardModel::Kestrel};
    std::uint64_t nextPlayed = 0;
};

TEST_F(KestrelAudio, AnUnprogrammedCodecIsSilentWhileTheDigitalOutputCarriesTheSlots) {
    rig.board->startRecording(OutputJack::analog(0));
    rig.board->startRecording(OutputJack::digital(1));
    PlayedFrame frame{};
    frame[0] = kHalfScale;
    frame[9] = 0x12345600;
    play(16, frame);
    EXPECT_EQ(recorded(OutputJack::analog(0)), std::vector<std::int32_t>(16, 0));
    EXPECT_EQ(recorded(OutputJack::digital(1)), std::vector<std::int32_t>(16, 0x12345600));
}

TEST_F(KestrelAudio, OutputAttenuationCodesActOnTheAnalogJacks) {
    powerUpCodec0();
    writeCodec0(6, 127);  // 0 dB
    writeCodec0(7, 117);  // 10 steps of 117/256 dB: -4.5703 dB, a gain of 0.59078
    rig.board->startRecording(OutputJack::analog(0));
    rig.board->startRecording(OutputJack::analog(1));
    PlayedFrame frame{};
    frame[0] = kHalfScale;
    frame[1] = kHalfScale;
    play(8, frame);
    EXPECT_EQ(recorded(OutputJack::analog(0)).front(), kHalfScale);
    EXPECT_NEAR(recorded(OutputJack::analog(1)).front() / kFullScale, 0.5 * 0.59078, 1e-4);

    writeCodec0(7, 0);  // mute
    play(8, frame);
    EXPECT_EQ(recorded(OutputJack::analog(1)).back(), 0);
}

TEST_F(KestrelAudio, InputGainAbove127AmplifiesInHalfDecibelSteps) {
    powerUpCodec0();
    writeCodec0(4, 163);  // +18 dB: a gain of 7.943
    writeCodec0(5, 127);
    rig.board->connectAnalogInput(0, InputSignal::sine(1000, 0.05));
    rig.board->connectAnalogInput(1, InputSignal::sine(1000, 0.05));
    const auto frames = capture(48, 0);  // one period of 1 kHz at 48 kHz
    double peakLeft = 0, peakRight = 0;
    for (const CapturedFrame& f : frames) {
        peakLeft = std::max(peakLeft, std::abs(f[0] / kFullScale));
        peakRight = std::max(peakRight, std::abs(f[1] / kFullScale));
    }
    EXPECT_NEAR(peakLeft, 0.05 * 7.943, 2e-3);
    EXPECT_NEAR(peakRight, 0.05, 1e-4);
}

TEST_F(KestrelAudio, ALoopbackCableDeliversTheOutputAfterTheConverterLatency) {
    powerUpCodec0();
    writeCodec0(6, 127);
    writeCodec0(4, 127);
    rig.board->connectAnalogInput(0, InputSignal::loopback(OutputJack::analog(0)));
    PlayedFrame frame{};
    for (int i = 0; i < 100; ++i) {
        frame[0] = (i + 1) << 16;
        play(1, frame);
    }
    const auto frames = capture(100, 0);
    EXPECT_EQ(frames[70][0], 0);               // before the first played frame comes back
    EXPECT_EQ(frames[71][0], 1 << 16);         // frame 0, 71 frames later
    EXPECT_EQ(frames[99][0], (99 - 71 + 1) << 16);
}

TEST_F(KestrelAudio, TheDigitalInputReachesSlots8And9OnlyWhileTheReceiverIsLocked) {
    rig.board->connectDigitalInput({48000, InputSignal::sine(750, 0.25), InputSignal::silence()});
    auto frames = capture(64, 0);
    EXPECT_EQ(frames[16][8], 0);

    rig.writeTransceiver(4, 0x40);  // run the receiver
    frames = capture(64, 0);
    EXPECT_NEAR(frames[16][8] / kFullScale, 0.25, 1e-6);  // a quarter period of 750 Hz
    EXPECT_EQ(frames[16][9], 0);
    EXPECT_EQ(frames[16][10], 0);  // the monitor-mix return is silent
}

TEST(LochAudio, Line22LowHoldsTheDacOutputs) {
    BoardRig rig(BoardModel::Loch);
    rig.setupGpio(0x400FBA, 0x400090);
    auto dac = [&](std::uint8_t reg, std::uint8_t value) {
        rig.set(4, false);
        rig.clock1Byte(static_cast<std::uint8_t>(0xA0 | reg));
        rig.clock1Byte(value);
        rig.set(4, true);
    };
    dac(2, 0x4F);  // out of reset
    dac(1, 0x01);  // not held
    dac(4, 0x80 | 127);
    rig.board->startRecording(OutputJack::analog(0));
    PlayedFrame frame{};
    frame[0] = kHalfScale;
    std::vector<PlayedFrame> frames(4, frame);
    rig.board->audioLink().playFrames({0, 48000, 0}, frames);
    rig.set(22, false);
    rig.board->audioLink().playFrames({0, 48000, 4}, frames);
    EXPECT_EQ(rig.board->recording(OutputJack::analog(0))->samples,
              (std::vector<std::int32_t>{kHalfScale, kHalfScale, kHalfScale, kHalfScale, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace sim::boards::test
