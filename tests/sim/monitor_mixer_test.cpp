// The controllers' monitor mixer, output routers and peak meters, measured on the frames that
// pass between the DMA engines and the board's link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim_rig.h"

namespace sim {
namespace {

constexpr unsigned kPeriod = 16;
constexpr std::int32_t kPlayed = 1 << 24;  // what every playback slot carries from memory

// Feeds fixed values to every captured slot and keeps what is played.
class FixedInputs : public AudioLink {
public:
    explicit FixedInputs(CapturedFrame values) : values_(values) {}
    void playFrames(const FrameBlock&, std::span<const PlayedFrame> frames) override {
        played.insert(played.end(), frames.begin(), frames.end());
    }
    void captureFrames(const FrameBlock&, std::span<CapturedFrame> frames) override {
        for (CapturedFrame& frame : frames) frame = values_;
    }
    std::vector<PlayedFrame> played;

private:
    CapturedFrame values_;
};

// Inputs: slot n carries (n + 1) << 20; the digital pair 0x0D00000 and 0x0E00000.
CapturedFrame distinctInputs() {
    CapturedFrame f{};
    for (unsigned n = 0; n < 10; ++n) f[n] = static_cast<std::int32_t>((n + 1) << 20);
    return f;
}

template <typename Controller>
struct MixerRig : test::Rig<Controller> {
    explicit MixerRig(CapturedFrame inputs = distinctInputs()) : link(inputs) {
        this->controller.setAudioLink(&link);
    }
    // The link is a member of this struct and is destroyed before the base that holds the
    // controller, so the controller must let go of the pointer first.
    ~MixerRig() { this->controller.setAudioLink(nullptr); }

    std::uint32_t allocate(std::uint64_t bytes) {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        const auto pa = this->memory.allocateContiguous(bytes, 0x0FFFFFFF);
        EXPECT_TRUE(pa.has_value());
        return static_cast<std::uint32_t>(pa.value_or(0));
    }
    // Envy24: playback of kPlayed in every slot, and capture of twelve slots.
    void startEnvy24Engines() {
        playRing = allocate(160 * kPeriod);
        auto* words = reinterpret_cast<std::int32_t*>(this->memory.map(playRing, 160 * kPeriod));
        for (unsigned i = 0; i < 40 * kPeriod; ++i) words[i] = kPlayed;
        this->writeMt(0x10, playRing, 4);
        this->writeMt(0x14, 40 * kPeriod - 1, 2);
        this->writeMt(0x16, 10 * kPeriod - 1, 2);
        captureRing = allocate(192 * kPeriod);
        this->writeMt(0x20, captureRing, 4);
        this->writeMt(0x24, 48 * kPeriod - 1, 2);
        this->writeMt(0x26, 12 * kPeriod - 1, 2);
        // Bits 0x01 and 0x04 start playback and capture in one write, which keeps their frames
        // aligned.
        this->writeMt(0x18, 0x05);
    }
    std::int32_t captured(unsigned frame, unsigned slot) {
        std::int32_t value = 0;
        // Captured frames are 12 words wide: slot 10 of frame 2 is word 34, at byte 136.
        std::memcpy(&value, this->memory.map(captureRing + 4 * (12 * frame + slot), 4), 4);
        return value;
    }
    void setWord(unsigned source, std::uint16_t word) {
        // 0x3A selects the source that the next write to 0x38 sets, so the order matters. Sources
        // 0 to 9 are the playback slots and 10 to 19 the inputs. The low byte is the left
        // attenuation and the high byte the right one.
        this->writeMt(0x3A, source);
        this->writeMt(0x38, word, 2);
    }
    void runFrames(unsigned frames) {
        // The added nanosecond makes up for the truncated division: four frames take 83333.3 ns,
        // and 83334 is where frame 4 begins.
        this->clock.advanceBy(frames * 1'000'000'000ull / 48000 + 1);
        this->controller.synchronize();
    }

    FixedInputs link;
    std::uint32_t playRing = 0;
    std::uint32_t captureRing = 0;
};

using Envy24Mixer = MixerRig<Envy24Controller>;
using Envy24HtMixer = MixerRig<Envy24HtController>;

TEST(Envy24MonitorMixerTest, BusesSumTheAttenuatedSourcesAndReturnInCaptureSlotsTenAndEleven) {
    Envy24Mixer rig;
    rig.setWord(0, 0x7F00);   // playback 1: left at 0 dB, right off
    rig.setWord(12, 0x0A0A);  // input 3: -15 dB (ten 1.5 dB steps) to both buses
    rig.setWord(19, 0x7F7F);  // input 10: off
    rig.startEnvy24Engines();
    rig.runFrames(4);

    // Gain of ten steps in Q16: round(65536 * 10^(-0.75)) = 11654; input 3 is 3 << 20.
    const std::int32_t input3 = static_cast<std::int32_t>((std::int64_t{3 << 20} * 11654) >> 16);
    EXPECT_EQ(input3, 559392);
    EXPECT_EQ(rig.captured(2, 10), kPlayed + input3);
    // Playback 1 is off on the right, so this bus carries input 3 alone.
    EXPECT_EQ(rig.captured(2, 11), input3);
    EXPECT_EQ(rig.captured(2, 2), 3 << 20) << "the inputs themselves are captured unchanged";
}

TEST(Envy24MonitorMixerTest, ABusSaturatesInsteadOfWrapping) {
    CapturedFrame loud{};
    loud.fill(0x60000000);
    Envy24Mixer rig(loud);
    // Inputs 1 and 2 at 0 dB add up to 0xC0000000, which would turn negative in 32 bits.
    rig.setWord(10, 0x0000);
    rig.setWord(11, 0x0000);
    rig.startEnvy24Engines();
    rig.runFrames(4);
    EXPECT_EQ(rig.captured(2, 10), INT32_MAX);
    EXPECT_EQ(rig.captured(2, 11), INT32_MAX);
}

struct RouteCase {
    // This becomes part of the test's name in gtest, so it must be unique and contain no spaces.
    const char* name;
    std::uint16_t analog;   // MT 0x30
    std::uint32_t select;   // MT 0x34
    std::uint16_t digital;  // MT 0x32
    std::array<std::int32_t, 10> expected;  // per played slot
};

// Matches what distinctInputs() feeds, counting inputs from 1: input 9 is link slot 8, the left
// side of the digital pair.
constexpr std::int32_t in(unsigned n) { return static_cast<std::int32_t>(n << 20); }  // input n

class Envy24RoutingTest : public testing::TestWithParam<RouteCase> {};

TEST_P(Envy24RoutingTest, EachOutputCarriesTheSourceItsRouterSelects) {
    const RouteCase& c = GetParam();
    Envy24Mixer rig;
    // With the right bus silent, a route from the mixer shows as kPlayed on a left output and 0 on
    // a right one, so swapped sides would be noticed.
    rig.setWord(0, 0x7F00);  // the mixer: playback 1 on the left bus only
    rig.writeMt(0x30, c.analog, 2);
    rig.writeMt(0x34, c.select, 4);
    rig.writeMt(0x32, c.digital, 2);
    rig.startEnvy24Engines();
    rig.runFrames(4);
    // Frame 2 is examined below, so at least three must exist.
    ASSERT_GE(rig.link.played.size(), 3u);
    for (unsigned slot = 0; slot < 10; ++slot)
        EXPECT_EQ(rig.link.played[2][slot], c.expected[slot]) << "slot " << slot;
}

const std::int32_t P = kPlayed;
// In the analog word each output has two bits, left outputs in the low byte and right ones in the
// high byte: 0 playback, 1 mixer, 2 analog input, 3 digital input. The select word has four bits
// per output: the low three pick the analog input and the top one the right digital side. So 0x32
// puts input 3 on output 1 and input 4 on output 2. The digital word holds the same codes for its
// pair in bits 0 to 3, with the selections from bit 8 up.
INSTANTIATE_TEST_SUITE_P(
    Codes, Envy24RoutingTest,
    testing::Values(
        RouteCase{"AllPlayback", 0, 0, 0, {P, P, P, P, P, P, P, P, P, P}},
        RouteCase{"MixerOnOutputs1And2", 0x0101, 0, 0, {P, 0, P, P, P, P, P, P, P, P}},
        RouteCase{"Inputs3And4OnOutputs1And2", 0x0202, 0x32, 0, {in(3), in(4), P, P, P, P, P, P, P, P}},
        RouteCase{"Inputs7And8OnOutputs7And8", 0x0202 << 6, 0x76u << 24, 0,
                  {P, P, P, P, P, P, in(7), in(8), P, P}},
        RouteCase{"DigitalInputOnOutputs3And4", 0x0303 << 2, 0x80 << 8, 0,
                  {P, P, in(9), in(10), P, P, P, P, P, P}},
        RouteCase{"DigitalInputSwappedOnOutputs3And4", 0x0303 << 2, 0x08 << 8, 0,
                  {P, P, in(10), in(9), P, P, P, P, P, P}},
        RouteCase{"MixerOnTheDigitalOutput", 0, 0, 0x0005, {P, P, P, P, P, P, P, P, P, 0}},
        RouteCase{"Inputs1And2OnTheDigitalOutput", 0, 0, 0x100A, {P, P, P, P, P, P, P, P, in(1), in(2)}},
        RouteCase{"DigitalInputSwappedOnTheDigitalOutput", 0, 0, 0x080F,
                  {P, P, P, P, P, P, P, P, in(10), in(9)}}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(Envy24PeakMeterTest, EachMeterReadsThePeakSinceItsLastReadAsOneByte) {
    Envy24Mixer rig;
    rig.setWord(13, 0x0000);  // input 4 at 0 dB on both buses
    rig.startEnvy24Engines();
    rig.runFrames(4);

    auto read = [&](unsigned meter) {
        // The index written to 0x3E picks the meter that 0x3F then returns and clears.
        rig.writeMt(0x3E, meter);
        return rig.mt(0x3F);
    };
    EXPECT_EQ(rig.controller.peakMeter(0), 2u) << "the probe does not clear";
    EXPECT_EQ(read(0), 2u);   // playback 1: 1 << 24 is 2 << 23
    EXPECT_EQ(read(0), 0u) << "a read clears the meter";
    // One step is 1 << 23, that is 8 << 20, so 4 << 20 reads as zero, on the input's own meter and
    // on the bus that carries it.
    EXPECT_EQ(read(13), 0u) << "input 4 = 4 << 20 is below one step";
    EXPECT_EQ(read(20), 0u);
    rig.runFrames(4);
    EXPECT_EQ(read(0), 2u);
    // Meters 0 to 19 follow the sources, and 20 and 21 the two buses. An index past them reads
    // zero and accounts for the single misuse note below.
    EXPECT_EQ(read(22), 0u);
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::GuestMisuse), 1u);
}

TEST(Envy24PeakMeterTest, AMeterHoldsTheLargestMagnitudeOfTheBlockWhicheverItsSign) {
    Envy24Mixer rig;
    rig.setWord(1, 0x0000);  // playback 2 at 0 dB on both buses
    rig.startEnvy24Engines();
    auto* words = reinterpret_cast<std::int32_t*>(rig.memory.map(rig.playRing, 40));
    // The magnitude 3 << 24 is six steps of 1 << 23 and beats the five steps of frame 2. A meter
    // that compared signed values would report 5.
    words[10 * 1 + 0] = -(3 << 24);  // playback 1, frame 1: the peak, negative
    words[10 * 2 + 0] = 5 << 23;     // frame 2: smaller, positive
    words[10 * 3 + 1] = -(1 << 30);  // playback 2, frame 3: through the mixer too
    rig.runFrames(4);
    EXPECT_EQ(rig.controller.peakMeter(0), 6u);
    EXPECT_EQ(rig.controller.peakMeter(1), 128u);
    EXPECT_EQ(rig.controller.peakMeter(2), 2u);
    // Playback 2 reaches both buses at 0 dB, and 1 << 30 is 128 steps there too.
    EXPECT_EQ(rig.controller.peakMeter(20), 128u);
    EXPECT_EQ(rig.controller.peakMeter(21), 128u);
}

TEST(Envy24PeakMeterTest, FullScaleReadsTwoHundredFiftyFive) {
    CapturedFrame loud{};
    loud[0] = INT32_MIN;
    loud[1] = INT32_MAX;
    loud[2] = 0x40000000;  // half scale
    Envy24Mixer rig(loud);
    rig.startEnvy24Engines();
    rig.runFrames(4);
    // The magnitude of INT32_MIN is 1 << 31, or 256 steps, which does not fit a byte and is held
    // at 255. INT32_MAX reaches 255 by itself.
    EXPECT_EQ(rig.controller.peakMeter(10), 255u);
    EXPECT_EQ(rig.controller.peakMeter(11), 255u);
    EXPECT_EQ(rig.controller.peakMeter(12), 128u);
}

TEST(Envy24MonitorMixerTest, AnInputRoutedToAnOutputPlaysWithEveryEngineStopped) {
    Envy24Mixer rig;
    rig.runFrames(48);
    EXPECT_TRUE(rig.link.played.empty()) << "outputs on the DMA stay idle";

    rig.writeMt(0x30, 0x0202, 2);
    // The low digit 0 picks input 1 for output 1, and the next digit 1 picks input 2 for output 2.
    rig.writeMt(0x34, 0x10, 4);
    rig.runFrames(48);
    // Frames from before the routing were not sent, so exactly the second run of 48 is here.
    ASSERT_EQ(rig.link.played.size(), 48u);
    EXPECT_EQ(rig.link.played[10][0], in(1));
    EXPECT_EQ(rig.link.played[10][1], in(2));
    // Output 3 is still routed to playback, whose engine is stopped, so it carries silence.
    EXPECT_EQ(rig.link.played[10][2], 0);
}

TEST(Envy24HtRouterTest, TheRoutingWordSendsInputsAndTheDigitalInputToOutputPairs) {
    Envy24HtMixer rig;
    // Pair 0 inputs 1/2, pair 1 digital, pair 2 digital swapped; digital output inputs 1/2.
    rig.writeMt(0x2C, 0x300200 | (0x700600 << 3) | (0x600700 << 6) | 0x1A, 4);
    // Rate code 0 is 48000 Hz, the rate by which runFrames() converts frames to time.
    rig.writeMt(0x01, 0x00);
    rig.runFrames(8);
    ASSERT_EQ(rig.link.played.size(), 8u);
    const PlayedFrame& f = rig.link.played[4];
    EXPECT_EQ(f[0], in(1));
    EXPECT_EQ(f[1], in(2));
    EXPECT_EQ(f[2], in(9));
    EXPECT_EQ(f[3], in(10));
    EXPECT_EQ(f[4], in(10));
    EXPECT_EQ(f[5], in(9));
    // Pair 3 keeps code 0, the DMA, and no engine runs.
    EXPECT_EQ(f[6], 0);
    EXPECT_EQ(f[8], in(1));
    EXPECT_EQ(f[9], in(2));
    EXPECT_EQ(rig.controller.peakMeter(10), 0u);  // 1 << 20 is below one step

    rig.writeMt(0x2C, 0x100, 4);  // the left of pair 0 from a mixer this controller lacks
    rig.runFrames(8);
    // The record still holds the first eight frames, so the last one is checked. The code 1 in bit
    // 8 gives silence and one note, not one per frame.
    EXPECT_EQ(rig.link.played.back()[0], 0);
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::Unimplemented), 1u);
}

}  // namespace
}  // namespace sim
