#pragma once
// One multi-track DMA engine: a ring in physical memory, walked frame by frame at the sample
// clock, with a period counter that raises the engine's status bit.
//
// Registers (per engine, at the offsets of its layout row): address (32 bits), size (ring words
// minus 1) and count (period words minus 1). A write to address or size takes effect when the
// engine starts or wraps; a write to count at the next period. Reading size while running gives
// the words still to move in the ring minus 1; stopped, all ones in the register's used bits.
// Memory outside an allocation reads as zeros and swallows writes; that is guest misuse, noted
// once per start.
//
// Threading: under the controller's state lock.

#include <cstdint>
#include <span>

#include "sim/audio_link.h"
#include "sim/model_notes.h"
#include "sim/physical_memory.h"
#include "sim/register_file.h"

namespace sim {

enum class DmaEngineId { Playback, Capture, DigitalCapture, DigitalPlayback };
enum class DmaDirection { Play, Capture };

struct DmaEngineLayout {
    DmaEngineId id;
    const char* name;
    DmaDirection direction;
    std::uint16_t addressOffset;
    std::uint16_t sizeOffset;
    unsigned sizeWidth;
    std::uint16_t countOffset;
    unsigned countWidth;
    std::uint32_t usedBits;   // of size and count: 0xFFFF or 0xFFFFFF
    std::uint8_t controlBit;  // start bit in the control register
    std::uint8_t statusBit;   // period status bit
    std::uint8_t maskBit;     // period interrupt mask bit
    std::uint8_t pauseBit;    // 0 when the engine cannot pause
    unsigned slots;           // 32-bit words per frame
    unsigned firstLinkSlot;   // where its slots sit in the link's frame
};

struct DmaEngineProbe {
    bool running = false;
    bool paused = false;
    std::uint32_t address = 0;  // as programmed
    std::uint32_t size = 0;     // as programmed (ring words - 1)
    std::uint32_t count = 0;    // as programmed (period words - 1)
    std::uint32_t wordsLeftInRing = 0;
    std::uint64_t framesMoved = 0;  // since the last start
    std::uint64_t periodsCompleted = 0;
};

class DmaEngine {
public:
    DmaEngine(const DmaEngineLayout& layout, PhysicalMemory& memory, ModelNotes& notes);

    const DmaEngineLayout& layout() const { return layout_; }
    void addRegisters(RegisterFile& mt);

    void start();
    void stop();
    void reset();
    bool running() const { return running_; }
    void setPaused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    bool moving() const { return running_ && !paused_; }

    // Frames until the current period ends (at least 1 while running).
    std::uint64_t framesToPeriodEnd() const;
    // Moves frames.size() frames, which must not exceed framesToPeriodEnd(). Playback writes its
    // slots into the frames; capture takes its slots from them. Returns true when the period
    // ended with the last of them.
    bool play(std::span<PlayedFrame> frames);
    bool capture(std::span<const CapturedFrame> frames);

    DmaEngineProbe probe() const;

private:
    void latchRing();
    // Advances one frame's worth of words; returns true at a period end and sets `wrapped`
    // when the ring started over (address and size are reloaded then).
    bool advanceFrame(bool& wrapped);
    // Host view of the current ring, nullptr (noted once) when it is not backed by memory.
    std::uint8_t* ringBase();
    std::size_t wholeFramesBeforeRingEnd() const;
    // Moves the engine's slots of each frame with move(linkSlot, ringWord, words) (`words`
    // consecutive slots and ring words), advancing the ring and the period as it goes.
    template <class Frame, class Move>
    bool walk(std::span<Frame> frames, Move move);
    std::uint32_t programmedSize() const;
    std::uint32_t programmedCount() const;
    std::uint32_t sizeRead(std::uint32_t stored) const;

    DmaEngineLayout layout_;
    PhysicalMemory& memory_;
    ModelNotes& notes_;
    RegisterFile* mt_ = nullptr;

    bool running_ = false;
    bool paused_ = false;
    bool misuseNoted_ = false;
    std::uint32_t ringAddress_ = 0;
    std::uint32_t ringWords_ = 0;
    std::uint32_t position_ = 0;  // word index of the next frame in the ring
    std::uint32_t periodWords_ = 0;
    std::uint32_t wordsIntoPeriod_ = 0;
    std::uint64_t framesMoved_ = 0;
    std::uint64_t periods_ = 0;
};

}  // namespace sim
