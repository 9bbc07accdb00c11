// The board's sample path, pinned down bit for bit: a known recording (every output jack and every
// captured slot of a Varnock Kestrel fed through its audio link, with the converter levels swept
// through their codes, loopback cables, a sine and the digital input looped back) must hash to
// the value the reference model produced. Any change of rounding, clamping, gain or loopback
// timing in the sample model shows here.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "board_rig.h"

namespace sim::boards::test {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr unsigned kBlocks = 64;

class Fnv1a {
public:
    void add(std::int32_t value) {
        auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            hash_ ^= bits & 0xFF;
            hash_ *= 0x100000001B3ull;
            bits >>= 8;
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

class KestrelSamplePath : public ::testing::Test {
protected:
    void SetUp() override {
        rig.setupGpio(0x7B, 0x70);
        writeCodec0(0, 0x07);  // power
        writeCodec0(1, 0x03);  // out of reset
        rig.writeTransceiver(4, 0x40);  // run the receiver
    }

    void writeCodec0(std::uint8_t reg, std::uint8_t value) {
        rig.set(5, false);
        rig.wait(kMicro);
        rig.clock1Byte(static_cast<std::uint8_t>(0xA0 | reg));
        rig.clock1Byte(value);
        rig.set(5, true);
        rig.wait(kMicro);
    }

    BoardRig rig{BoardModel::Kestrel};
};

// Full-range samples with their low bits set, and the extremes now and then, so rounding and
// clamping both matter.
class Samples {
public:
    std::int32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        ++count_;
        if (count_ % 97 == 0) return INT32_MAX;
        if (count_ % 89 == 0) return INT32_MIN;
        return static_cast<std::int32_t>(state_);
    }

private:
    std::uint32_t state_ = 0x2545F491u;
    std::uint64_t count_ = 0;
};

TEST_F(KestrelSamplePath, AKnownRecordingAtTheJacksAndCaptureSlotsHashesToTheReferenceValue) {
    Board& board = *rig.board;
    ASSERT_TRUE(board.connectAnalogInput(0, InputSignal::loopback(OutputJack::analog(0))));
    ASSERT_TRUE(board.connectAnalogInput(1, InputSignal::sine(997.0, 0.7)));
    ASSERT_TRUE(board.connectDigitalInput(
        {kRate, InputSignal::loopback(OutputJack::digital(0)), InputSignal::loopback(OutputJack::analog(1))}));
    const OutputJack jacks[] = {OutputJack::analog(0), OutputJack::analog(1), OutputJack::analog(2),
                                OutputJack::analog(3), OutputJack::digital(0), OutputJack::digital(1)};
    for (const OutputJack& jack : jacks) ASSERT_TRUE(board.startRecording(jack));

    Samples samples;
    Fnv1a captured;
    std::array<std::uint64_t, kCapturedSlots> nonZero{};
    std::uint64_t frame = 0;
    for (unsigned b = 0; b < kBlocks; ++b) {
        // Output attenuation down and up through its codes, input gain through attenuation,
        // unity and amplification.
        writeCodec0(6, static_cast<std::uint8_t>(127 - 2 * b));
        writeCodec0(7, static_cast<std::uint8_t>(1 + 2 * b));
        writeCodec0(4, static_cast<std::uint8_t>(100 + b));
        writeCodec0(5, static_cast<std::uint8_t>(127 - b));
        const std::size_t count = 37 + (b * 53) % 200;
        std::vector<PlayedFrame> played(count);
        for (PlayedFrame& f : played)
            for (std::int32_t& slot : f) slot = samples.next();
        const FrameBlock block{frame * kNanosPerSecond / kRate, kRate, frame};
        board.audioLink().playFrames(block, played);
        std::vector<CapturedFrame> capture(count);
        board.audioLink().captureFrames(block, capture);
        for (const CapturedFrame& f : capture) {
            for (unsigned s = 0; s < kCapturedSlots; ++s) {
                captured.add(f[s]);
                nonZero[s] += f[s] != 0;
            }
        }
        frame += count;
    }

    // What the hash covers: both loopbacks, the sine and the digital pair arrive; the other
    // slots stay silent.
    EXPECT_GT(nonZero[0], frame / 2);
    EXPECT_GT(nonZero[1], frame / 2);
    EXPECT_GT(nonZero[8], frame / 2);
    EXPECT_GT(nonZero[9], frame / 2);
    EXPECT_EQ(nonZero[2] + nonZero[3] + nonZero[10] + nonZero[11], 0u);

    Fnv1a recorded;
    for (const OutputJack& jack : jacks) {
        const auto recording = board.recording(jack);
        ASSERT_TRUE(recording.has_value());
        EXPECT_EQ(recording->samples.size(), frame);
        for (std::int32_t sample : recording->samples) recorded.add(sample);
    }
    EXPECT_EQ(recorded.value(), 0xA182368EA13D2987ull);
    EXPECT_EQ(captured.value(), 0xC00C7D5CA9BFF577ull);
}

}  // namespace
}  // namespace sim::boards::test
