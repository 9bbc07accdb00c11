// Multi-track DMA of both controllers: registers, period interrupts, the sample clock and the
// frames that reach the board's audio link.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "sim_rig.h"

namespace sim {
namespace {

using Envy24Rig = test::Rig<Envy24Controller>;
using Envy24HtRig = test::Rig<Envy24HtController>;

// A board side that records what is played and feeds a counting pattern to capture.
class RecordingLink : public AudioLink {
public:
    void playFrames(const FrameBlock& block, std::span<const PlayedFrame> frames) override {
        // The list blocks and the list blockSizes grow in step, so entry i of one belongs to entry
        // i of the other, while played joins the frames of successive blocks into one run.
        blocks.push_back(block);
        blockSizes.push_back(frames.size());
        played.insert(played.end(), frames.begin(), frames.end());
    }
    void captureFrames(const FrameBlock& block, std::span<CapturedFrame> frames) override {
        for (CapturedFrame& frame : frames) {
            for (unsigned slot = 0; slot < kCapturedSlots; ++slot) {
                // The value names its origin: the third captured frame carries 309 in slot 9. The
                // counter runs on across blocks, so a dropped or repeated frame shows up as a jump
                // in the hundreds.
                frame[slot] = static_cast<std::int32_t>(nextCapture * 100 + slot);
            }
            ++nextCapture;
        }
    }
    std::vector<FrameBlock> blocks;
    std::vector<std::size_t> blockSizes;
    std::vector<PlayedFrame> played;
    std::uint32_t nextCapture = 1;
};

std::uint32_t allocate(PhysicalMemory& memory, std::uint64_t bytes) {
    const auto pa = memory.allocateContiguous(bytes, 0x0FFFFFFF);
    // ASSERT_TRUE needs a function returning void, so a failed allocation is recorded here and the
    // helper goes on with address 0.
    EXPECT_TRUE(pa.has_value());
    return static_cast<std::uint32_t>(pa.value_or(0));
}

std::int32_t wordAt(PhysicalMemory& memory, std::uint32_t pa, unsigned word) {
    std::int32_t value = 0;
    // The ring is addressed in 32-bit words but memory in bytes, hence the factor of 4. Copying
    // the bytes avoids reinterpreting the mapped pointer.
    std::memcpy(&value, memory.map(pa + 4 * word, 4), 4);
    return value;
}

// Envy24 playback of P frames per period, 10 slots per frame, 4 periods per ring.
struct Envy24Playback {
    // The ring takes 4 periods * 10 slots * 4 bytes = 160 bytes per period frame. The constructor
    // programs the engine but does not start it; a test does that by setting bit 0x01 of MT 0x18,
    // after any setup of its own.
    explicit Envy24Playback(Envy24Rig& rig, unsigned periodFrames, std::uint8_t rateCode)
        : rig(rig), ring(allocate(rig.memory, 160u * periodFrames)) {
        rig.writeMt(0x01, rateCode);
        rig.writeMt(0x10, ring, 4);
        // Both lengths are counted in 32-bit words, less one: 256 frames per period give 10239 for
        // the ring and 2559 for the period. The register is 16 bits wide, so periodFrames may be
        // at most 1638.
        rig.writeMt(0x14, 40 * periodFrames - 1, 2);
        rig.writeMt(0x16, 10 * periodFrames - 1, 2);
        rig.writeMt(0x00, 0x83);  // acknowledge, unmask playback only
        // A set bit masks a source here, so clearing 0x10 alone leaves the other sources masked.
        rig.writeCcs(0x01, 0xFF & ~0x10);  // let the multi-track source interrupt
    }
    Envy24Rig& rig;
    std::uint32_t ring;
};

TEST(Envy24DmaTest, SizeAndCountRegistersReadBack) {
    Envy24Rig rig;
    Envy24Playback playback(rig, 256, 0x08);

    // The size was written as 10239, yet a stopped engine reads all ones: this register shows a
    // position only while the engine runs. The period register and the ring address read back as
    // written.
    EXPECT_EQ(rig.mt(0x14, 2), 0xFFFFu);  // stopped
    EXPECT_EQ(rig.mt(0x16, 2), 2559u);
    EXPECT_EQ(rig.mt(0x10, 4), playback.ring);

    rig.writeMt(0x18, 0x01);
    EXPECT_EQ(rig.mt(0x14, 2), 10239u);  // nothing moved yet: the whole ring minus 1
    // 10 frames at 44100 Hz take 226757.4 ns.
    rig.clock.advanceBy(226758);
    // Ten frames of ten slots are 100 words, and the register counts down as they move.
    EXPECT_EQ(rig.mt(0x14, 2), 10239u - 100);
    const DmaEngineProbe probe = rig.controller.dma(DmaEngineId::Playback);
    EXPECT_TRUE(probe.running);
    // The probe gives the programmed size, not the remaining words that the register shows while
    // running.
    EXPECT_EQ(probe.size, 10239u);
    EXPECT_EQ(probe.count, 2559u);
    EXPECT_EQ(probe.framesMoved, 10u);

    rig.writeMt(0x18, 0x00);
    EXPECT_EQ(rig.mt(0x14, 2), 0xFFFFu);
}

TEST(Envy24DmaTest, PeriodInterruptComesAtTheExactFrameTime) {
    Envy24Rig rig;
    Envy24Playback playback(rig, 48, 0x00);  // 48 frames at 48000 Hz: 1 ms
    // The rate was written at time 0 and the engine starts 10 µs later. The period must be
    // measured from the start, so an end at exactly 1 ms would be wrong.
    rig.clock.advanceTo(10'000);
    rig.writeMt(0x18, 0x01);

    rig.clock.advanceTo(10'000 + kNanosPerMilli - 1);
    EXPECT_FALSE(rig.line());
    EXPECT_EQ(rig.controller.interruptCount(), 0u);
    EXPECT_EQ(rig.ccs(0x02), 0x00u);

    rig.clock.advanceTo(10'000 + kNanosPerMilli);
    EXPECT_TRUE(rig.line());
    EXPECT_EQ(rig.controller.interruptCount(), 1u);
    EXPECT_EQ(rig.ccs(0x02), 0x10u);
    EXPECT_EQ(rig.mt(0x00), 0x81u);  // playback status, capture still masked
}

TEST(Envy24DmaTest, AcknowledgeDropsTheLineUntilTheNextPeriod) {
    Envy24Rig rig;
    Envy24Playback playback(rig, 48, 0x00);
    rig.writeMt(0x18, 0x01);
    rig.clock.advanceTo(kNanosPerMilli);
    ASSERT_TRUE(rig.line());

    // What an interrupt routine does: acknowledge in the multi-track block, then the status.
    rig.writeMt(0x00, rig.mt(0x00) | 0x03);
    rig.writeCcs(0x02, 0x10);

    EXPECT_FALSE(rig.line());
    EXPECT_EQ(rig.ccs(0x02), 0x00u);
    EXPECT_EQ(rig.mt(0x00), 0x80u);  // the masks are kept
    // The acknowledgement must not shift the schedule: the second period still ends at 2 ms after
    // the start, not a nanosecond earlier.
    rig.clock.advanceTo(2 * kNanosPerMilli - 1);
    EXPECT_EQ(rig.controller.interruptCount(), 1u);
    rig.clock.advanceTo(2 * kNanosPerMilli);
    EXPECT_EQ(rig.controller.interruptCount(), 2u);
}

TEST(Envy24DmaTest, InterruptRoutineRunningInsideTheLineListenerCanUseThePorts) {
    Envy24Rig rig;
    Envy24Playback playback(rig, 48, 0x00);
    std::vector<std::uint32_t> positions;
    rig.interrupts.line(test::kIrq).onChange([&](bool high) {
        // The listener hears falling edges as well, and its own acknowledgement lowers the line,
        // so it must ignore them.
        if (!high) return;
        const std::uint32_t status = rig.ccs(0x02);
        rig.writeMt(0x00, rig.mt(0x00) | 0x03);
        rig.writeCcs(0x02, status);
        positions.push_back(rig.mt(0x14, 2));
    });
    rig.writeMt(0x18, 0x01);
    // One advance spans three period ends. The listener has to run at each of those moments, not
    // after the advance: otherwise the recorded positions would be equal instead of one period
    // apart.
    rig.clock.advanceTo(3 * kNanosPerMilli);

    EXPECT_EQ(rig.controller.interruptCount(), 3u);
    EXPECT_FALSE(rig.line());
    // At each period end the ring has moved 1, 2, then 3 periods of 480 words.
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{1919 - 480, 1919 - 960, 1919 - 1440}));
}

TEST(Envy24DmaTest, MaskedSourcesSetStatusWithoutInterrupting) {
    Envy24Rig rig;
    Envy24Playback playback(rig, 48, 0x00);
    // Bit 0x40 masks playback and 0x80 masks capture; the low two bits acknowledge.
    rig.writeMt(0x00, 0xC3);  // both masked
    rig.writeMt(0x18, 0x01);
    rig.clock.advanceTo(kNanosPerMilli);
    EXPECT_FALSE(rig.line());
    // The two masks plus the playback status 0x01: a mask holds back the interrupt, not the
    // status. The control block, read next, shows nothing, because a source masked here does not
    // get that far.
    EXPECT_EQ(rig.mt(0x00), 0xC1u);
    EXPECT_EQ(rig.ccs(0x02), 0x00u);

    // The status bits are written as zeros, so the pending playback status is not acknowledged;
    // only the 0x40 mask goes away.
    rig.writeMt(0x00, 0x80);  // unmasking the pending playback status raises the line
    EXPECT_TRUE(rig.line());
    rig.writeCcs(0x01, 0xFF);  // masked in the control block
    EXPECT_FALSE(rig.line());
    // Masking in the control block lowers the line but leaves its status bit visible, unlike the
    // mask in the multi-track block tested above.
    EXPECT_EQ(rig.ccs(0x02), 0x10u);
}

TEST(Envy24DmaTest, PlayedFramesReachTheLinkInOrderAcrossTheRingWrap) {
    Envy24Rig rig;
    RecordingLink link;
    rig.controller.setAudioLink(&link);
    Envy24Playback playback(rig, 16, 0x00);  // ring of 64 frames
    std::uint8_t* host = rig.memory.map(playback.ring, 160 * 16);
    // Each word holds its own index, so a played value tells which ring word it came from. Frame
    // 70 is ring frame 6 after the wrap, and its slot 3 must read 63.
    for (unsigned word = 0; word < 40 * 16; ++word) {
        const std::int32_t value = static_cast<std::int32_t>(word);
        std::memcpy(host + 4 * word, &value, 4);
    }
    rig.writeMt(0x18, 0x01);
    // The division truncates 2083333.3 to 2083333, a nanosecond before frame 100 begins; the added
    // 1 reaches it.
    rig.clock.advanceTo(100 * 1'000'000'000ull / 48000 + 1);  // 100 frames
    // Brings the engines up to the present time before the link's records are examined.
    rig.controller.synchronize();

    // A fatal check, since the loops below index 100 frames.
    ASSERT_EQ(link.played.size(), 100u);
    for (unsigned frame = 0; frame < 100; ++frame) {
        for (unsigned slot = 0; slot < kPlayedSlots; ++slot) {
            ASSERT_EQ(link.played[frame][slot], static_cast<std::int32_t>((frame % 64) * 10 + slot))
                << "frame " << frame << " slot " << slot;
        }
    }
    // Blocks follow each other without gaps, each stamped with its first frame's time.
    const std::uint64_t firstNumber = link.blocks.front().firstFrameNumber;
    std::uint64_t expectedNumber = firstNumber;
    for (std::size_t i = 0; i < link.blocks.size(); ++i) {
        const FrameBlock& block = link.blocks[i];
        EXPECT_EQ(block.firstFrameNumber, expectedNumber);
        EXPECT_EQ(block.sampleRate, 48000u);
        // Adding 47999 before dividing rounds up, as a frame begins at the first whole nanosecond
        // not before its exact time. Frame 1 gives 1000047999 / 48000 = 20834.
        EXPECT_EQ(block.firstFrameTime,
                  ((block.firstFrameNumber - firstNumber) * 1'000'000'000ull + 47999) / 48000);
        expectedNumber += link.blockSizes[i];
    }
    EXPECT_GE(link.blocks.size(), 2u);  // the ring wrapped and periods ended between blocks
    EXPECT_EQ(link.blocks.front().firstFrameTime, 0u);
}

TEST(Envy24DmaTest, CapturedFramesLandInTheRingAsTwelveSlots) {
    Envy24Rig rig;
    RecordingLink link;
    rig.controller.setAudioLink(&link);
    // Room for 64 frames: 4 periods of 16 frames, 12 slots of 4 bytes each. Capture frames are two
    // slots wider than playback frames.
    const std::uint32_t ring = allocate(rig.memory, 192 * 16);
    rig.writeMt(0x20, ring, 4);
    rig.writeMt(0x24, 48 * 16 - 1, 2);
    rig.writeMt(0x26, 12 * 16 - 1, 2);
    // Bit 0x04 starts capture on this controller; the playback bit 0x01 stays clear.
    rig.writeMt(0x18, 0x04);
    rig.clock.advanceTo(3 * 1'000'000'000ull / 48000 + 1);
    rig.controller.synchronize();

    EXPECT_EQ(wordAt(rig.memory, ring, 0), 100);
    EXPECT_EQ(wordAt(rig.memory, ring, 9), 109);
    EXPECT_EQ(wordAt(rig.memory, ring, 11), 0) << "slots 10-11: the return of a silent mixer";
    EXPECT_EQ(wordAt(rig.memory, ring, 12), 200);
    // The word index is 12 * frame + slot, so word 33 is slot 9 of the third frame.
    EXPECT_EQ(wordAt(rig.memory, ring, 33), 309);
    EXPECT_EQ(wordAt(rig.memory, ring, 36), 0);  // not yet captured
    EXPECT_EQ(link.played.size(), 0u);  // no playback engine runs
    // Three frames of 12 slots moved 36 words, so 768 - 36 - 1 = 731 remain.
    EXPECT_EQ(rig.mt(0x24, 2), 48u * 16 - 36 - 1);
}

TEST(SampleClockTest, EveryRateCodeRunsTheEnginesAtItsRate) {
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> codes{
        {8000, 6},   {9600, 3},   {11025, 10}, {12000, 2},  {16000, 5},   {22050, 9},
        {24000, 1},  {32000, 4},  {44100, 8},  {48000, 0},  {88200, 11},  {96000, 7},
        {176400, 12}, {192000, 14}};
    for (const auto& [rate, code] : codes) {
        // A fresh rig for each code keeps the frame count and clock of one rate out of the next.
        Envy24HtRig rig;
        rig.writeMt(0x01, code);
        rig.writeMt(0x02, 0x08);  // high-speed clocking, needed above 96 kHz
        // The braces widen the byte to int, which makes a failure message print a number instead
        // of a character.
        EXPECT_EQ(rig.controller.sampleRate(), rate) << "code " << int{code};
        const std::uint32_t ring = allocate(rig.memory, 0x10000);
        rig.writeMt(0x10, ring, 4);
        // The ring holds 16384 words, and the period is as long as the ring. Even at 192 kHz, 10
        // ms move 1920 frames of 8 words, 15360 in all, so the ring does not wrap.
        rig.writeMt(0x14, 0x3FFF, 4);
        rig.writeMt(0x1C, 0x3FFF, 4);
        rig.writeMt(0x18, 0x01);
        rig.clock.advanceBy(10 * kNanosPerMilli);
        // Only whole frames count: 11025 Hz would give 110.25 in 10 ms, and the integer division
        // yields the expected 110.
        EXPECT_EQ(rig.controller.dma(DmaEngineId::Playback).framesMoved, rate / 100)
            << "rate " << rate;
    }
}

TEST(SampleClockTest, FrameCountIsExactAtEveryBoundaryAndAfterARateChange) {
    SampleClock clock;
    clock.setRate(0, 48000);
    // Frame n begins at ceil(n * 1e9 / 48000) ns: frame 1 at 20834, frame 4 at 83334.
    EXPECT_EQ(clock.framesAt(20834), 1u);
    // Asking about an earlier time than before must give that time's own answer, so the clock may
    // not simply carry its last count forward.
    EXPECT_EQ(clock.framesAt(20833), 0u);  // earlier than the last answer
    EXPECT_EQ(clock.framesAt(20834), 1u);
    EXPECT_EQ(clock.framesAt(41667), 2u);
    EXPECT_EQ(clock.framesAt(83333), 3u);
    EXPECT_EQ(clock.framesAt(83334), 4u);
    EXPECT_EQ(clock.framesAt(100000), 4u);  // frame 5 begins at 104167
    EXPECT_EQ(clock.framesAt(83334), 4u);

    // At 192 kHz from 83334 on, frame 5 begins 5209 ns later, long before 104167.
    clock.setRate(83334, 192000);
    EXPECT_EQ(clock.framesAt(88543), 5u);
    EXPECT_EQ(clock.framesAt(88542), 4u);

    clock.setRate(88543, 0);  // stopped: the count holds
    EXPECT_EQ(clock.framesAt(10 * kNanosPerSecond), 5u);
}

TEST(SampleClockTest, SlavedEnginesStandStillWithoutAnExternalClock) {
    Envy24Rig rig;
    // Rate code 0x10 makes the engines follow the external clock, and none has been supplied yet.
    Envy24Playback playback(rig, 48, 0x10);
    rig.writeMt(0x18, 0x01);
    rig.clock.advanceBy(5 * kNanosPerMilli);
    EXPECT_EQ(rig.controller.dma(DmaEngineId::Playback).framesMoved, 0u);
    EXPECT_EQ(rig.controller.interruptCount(), 0u);

    rig.controller.setExternalClock(44100);
    rig.clock.advanceBy(10 * kNanosPerMilli);
    EXPECT_EQ(rig.controller.dma(DmaEngineId::Playback).framesMoved, 441u);
    // Nine periods end within 441 frames, since 9 * 48 = 432. Nothing acknowledges the first one,
    // so the line stays high and the later ends add no further interrupt.
    EXPECT_EQ(rig.controller.interruptCount(), 1u);  // first period of 48 frames ended

    rig.controller.setExternalClock(std::nullopt);  // the signal goes away
    rig.clock.advanceBy(10 * kNanosPerMilli);
    // Losing the signal stops the count where it is; it neither resets nor runs on at the old
    // rate.
    EXPECT_EQ(rig.controller.dma(DmaEngineId::Playback).framesMoved, 441u);
}

TEST(SampleClockTest, UnknownRateCodeStopsTheClockAndIsNotedAsMisuse) {
    Envy24Rig rig;
    // Code 13 is the one value up to 14 that the rate table above does not list.
    rig.writeMt(0x01, 0x0D);
    EXPECT_EQ(rig.controller.sampleRate(), 0u);
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::GuestMisuse), 1u);
}

TEST(SampleClockTest, RatesTheLinkCannotCarryAreNotedAtStart) {
    Envy24Rig envy24;
    envy24.writeMt(0x01, 12);  // 176400 Hz on a controller that stops at 96 kHz
    envy24.writeMt(0x18, 0x01);
    EXPECT_EQ(envy24.controller.notes().count(ModelNote::Kind::GuestMisuse), 1u);

    Envy24HtRig withoutSpeedBit;
    withoutSpeedBit.writeMt(0x01, 14);
    withoutSpeedBit.writeMt(0x18, 0x01);
    EXPECT_EQ(withoutSpeedBit.controller.notes().count(ModelNote::Kind::GuestMisuse), 1u);

    // The same start as the rig before, except that bit 0x08 of MT 0x02 is set before the engine
    // starts, and no misuse is noted.
    Envy24HtRig withSpeedBit;
    withSpeedBit.writeMt(0x01, 14);
    withSpeedBit.writeMt(0x02, 0x08);
    withSpeedBit.writeMt(0x18, 0x01);
    EXPECT_EQ(withSpeedBit.controller.notes().count(ModelNote::Kind::GuestMisuse), 0u);
}

// The Envy24HT as a driver starts it: four engines, only playback may interrupt.
struct Envy24HtStreams {
    // Playback has 8 slots per frame and the other engines 2, so a ring of 4 periods takes 128 * p
    // or 32 * p bytes. The digital rings of 0x4000 bytes limit p to 512. The registers hold these
    // sizes divided by 4, less one; with p = 64 that is 2047 words for playback and 511 for the
    // others.
    explicit Envy24HtStreams(Envy24HtRig& rig, unsigned p)
        : playback(allocate(rig.memory, 0x14000)), capture(allocate(rig.memory, 0x18000)),
          digitalCapture(allocate(rig.memory, 0x4000)), digitalPlayback(allocate(rig.memory, 0x4000)) {
        rig.writeMt(0x01, 14);  // 192000 Hz
        rig.writeMt(0x02, 0x08);  // with high-speed clocking
        rig.writeMt(0x00, 0xFF);
        rig.writeMt(0x10, playback, 4);
        rig.writeMt(0x14, 128 * p / 4 - 1, 4);
        // Playback keeps its period length in 0x1C here, and both of its lengths are written as 4
        // bytes; the other engines use 2 bytes.
        rig.writeMt(0x1C, 32 * p / 4 - 1, 4);
        rig.writeMt(0x20, capture, 4);
        rig.writeMt(0x24, 32 * p / 4 - 1, 2);
        rig.writeMt(0x26, 8 * p / 4 - 1, 2);
        rig.writeMt(0x30, digitalCapture, 4);
        rig.writeMt(0x34, 32 * p / 4 - 1, 2);
        rig.writeMt(0x36, 8 * p / 4 - 1, 2);
        rig.writeMt(0x40, digitalPlayback, 4);
        rig.writeMt(0x44, 32 * p / 4 - 1, 2);
        rig.writeMt(0x46, 8 * p / 4 - 1, 2);
        // Masks have a register of their own on this controller. A clear bit lets the source
        // through, and only bit 0, playback, is clear.
        rig.writeMt(0x03, 0xFE);
        rig.writeMt(0x00, 0xFF);
        rig.writeMt(0x19, 0x00);
        // One write starts the four engines at the same moment, which is why their periods later
        // end together.
        rig.writeMt(0x18, 0x87);
        rig.writeCcs(0x01, 0xFF & ~0x10);
    }
    std::uint32_t playback, capture, digitalCapture, digitalPlayback;
};

TEST(Envy24HtDmaTest, FourEnginesRunAndOnlyPlaybackInterrupts) {
    Envy24HtRig rig;
    Envy24HtStreams streams(rig, 64);
    EXPECT_EQ(rig.mt(0x14, 4), 2047u);
    EXPECT_EQ(rig.mt(0x1C, 4), 511u);
    EXPECT_EQ(rig.mt(0x44, 2), 511u);
    EXPECT_EQ(rig.mt(0x46, 2), 127u);

    // 64 frames at 192 kHz: 333333.3 ns, so the period ends in the 333334th nanosecond.
    rig.clock.advanceTo(333'333);
    EXPECT_EQ(rig.controller.interruptCount(), 0u);
    rig.clock.advanceTo(333'334);
    EXPECT_EQ(rig.controller.interruptCount(), 1u);
    // The status bits sit at the same positions as the start bits in 0x87. Three of the engines
    // are masked and still report their status.
    EXPECT_EQ(rig.mt(0x00), 0x87u);  // every engine's period ended together
    EXPECT_EQ(rig.ccs(0x02), 0x10u);

    rig.writeMt(0x00, 0xFF);
    // Unlike on the Envy24, no mask bits share this register, so acknowledging leaves zero.
    EXPECT_EQ(rig.mt(0x00), 0x00u);
    EXPECT_FALSE(rig.line());
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::GuestMisuse), 0u);
    for (auto engine : {DmaEngineId::Playback, DmaEngineId::Capture, DmaEngineId::DigitalCapture,
                        DmaEngineId::DigitalPlayback}) {
        EXPECT_EQ(rig.controller.dma(engine).framesMoved, 64u);
    }
}

TEST(Envy24HtDmaTest, StoppedSizeReadsAllOnesInTheLow24Bits) {
    Envy24HtRig rig;
    EXPECT_EQ(rig.mt(0x14, 4), 0x00FFFFFFu);
    EXPECT_EQ(rig.mt(0x24, 2), 0xFFFFu);
}

TEST(Envy24HtDmaTest, PausedEngineHoldsItsPosition) {
    Envy24HtRig rig;
    Envy24HtStreams streams(rig, 64);
    rig.clock.advanceTo(100'000);
    // Pause bits match the positions of the start bits. The start bit of capture stays set; at
    // 100000 ns it has moved 19 frames, as 19.2 have passed.
    rig.writeMt(0x19, 0x02);  // pause capture
    const std::uint64_t held = rig.controller.dma(DmaEngineId::Capture).framesMoved;
    rig.clock.advanceTo(200'000);
    EXPECT_EQ(rig.controller.dma(DmaEngineId::Capture).framesMoved, held);
    EXPECT_GT(rig.controller.dma(DmaEngineId::Playback).framesMoved, held);
}

TEST(Envy24HtDmaTest, DigitalSlotsCarryTheDigitalEngines) {
    Envy24HtRig rig;
    RecordingLink link;
    rig.controller.setAudioLink(&link);
    Envy24HtStreams streams(rig, 64);
    const std::int32_t analog = 0x11111111;
    const std::int32_t digital = 0x22222222;
    // The engines are already started, but the clock still stands at 0, so these words arrive
    // before frame 0 is fetched. Word 7 of the playback ring goes to link slot 7, and word 1 of
    // the digital ring to link slot 9.
    std::memcpy(rig.memory.map(streams.playback + 4 * 7, 4), &analog, 4);
    std::memcpy(rig.memory.map(streams.digitalPlayback + 4, 4), &digital, 4);
    rig.clock.advanceTo(1'000'000'000ull / 192000 + 1);
    rig.controller.synchronize();

    ASSERT_GE(link.played.size(), 1u);
    EXPECT_EQ(link.played[0][7], analog);
    EXPECT_EQ(link.played[0][9], digital);
    // The first captured frame carries 100 + slot. Capture takes its pair from link slots 0 and 1,
    // digital capture from 8 and 9.
    EXPECT_EQ(wordAt(rig.memory, streams.capture, 1), 101);  // link slot 1
    EXPECT_EQ(wordAt(rig.memory, streams.digitalCapture, 0), 108); // link slot 8
}

TEST(Envy24DmaTest, RingOutsideMemoryIsNotedAsMisuse) {
    Envy24Rig rig;
    rig.writeMt(0x10, 0x0F000000, 4);
    rig.writeMt(0x14, 0x1FF, 2);
    rig.writeMt(0x16, 0x7F, 2);
    rig.writeMt(0x18, 0x01);
    rig.clock.advanceBy(kNanosPerMilli);
    EXPECT_GT(rig.controller.dma(DmaEngineId::Playback).framesMoved, 0u);
    // The engine keeps moving frames although its ring is not backed by memory, and the misuse is
    // noted once rather than for every transfer.
    EXPECT_EQ(rig.controller.notes().count(ModelNote::Kind::GuestMisuse), 1u);
}

}  // namespace
}  // namespace sim
