// One multi-track DMA engine walking its ring in physical memory.
#include "sim/dma_engine.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sim {

DmaEngine::DmaEngine(const DmaEngineLayout& layout, PhysicalMemory& memory, ModelNotes& notes)
    : layout_(layout), memory_(memory), notes_(notes) {}

// Must run before start() or probe(), because both read the programmed values through the pointer
// kept here.
void DmaEngine::addRegisters(RegisterFile& mt) {
    mt_ = &mt;
    mt.add({.name = layout_.name, .offset = layout_.addressOffset, .width = 4,
            .writable = 0xFFFFFFFFu});
    // The size register has two faces: a write stores the programmed length, while a read returns
    // the live count from sizeRead(). Code that wants the programmed value has to use stored(), as
    // programmedSize() does.
    mt.add({.name = layout_.name, .offset = layout_.sizeOffset, .width = layout_.sizeWidth,
            .writable = layout_.usedBits,
            .onRead = [this](std::uint32_t stored) { return sizeRead(stored); }});
    mt.add({.name = layout_.name, .offset = layout_.countOffset, .width = layout_.countWidth,
            .writable = layout_.usedBits});
}

std::uint32_t DmaEngine::programmedSize() const {
    return mt_->stored(layout_.sizeOffset) & layout_.usedBits;
}

std::uint32_t DmaEngine::programmedCount() const {
    return mt_->stored(layout_.countOffset) & layout_.usedBits;
}

// Words left in the ring minus one, in the same encoding as the programmed size: 1000 words at
// position 10 read as 989. A stopped engine reads as all used bits set, and the stored value is
// ignored in both cases.
std::uint32_t DmaEngine::sizeRead(std::uint32_t) const {
    if (!running_) return layout_.usedBits;
    return (ringWords_ - position_ - 1) & layout_.usedBits;
}

// Copies the programmed address and size into the working ring, so register writes during a run
// have no effect until the next start or wrap. The size register holds the length minus one:
// 0x0FFF means 4096 words.
void DmaEngine::latchRing() {
    ringAddress_ = mt_->stored(layout_.addressOffset);
    ringWords_ = programmedSize() + 1;
    if ((ringAddress_ & 3u) != 0) {
        notes_.misuse(std::string(layout_.name) + " DMA address is not 32-bit aligned");
        ringAddress_ &= ~3u;
    }
}

void DmaEngine::start() {
    running_ = true;
    // Cleared here so that each start can report an unmapped ring once more.
    misuseNoted_ = false;
    latchRing();
    position_ = 0;
    // Like the size, the count register holds the number of words minus one.
    periodWords_ = programmedCount() + 1;
    wordsIntoPeriod_ = 0;
    framesMoved_ = 0;
    periods_ = 0;
}

void DmaEngine::stop() { running_ = false; }

// Ring and period lengths are left alone, since start() loads them again before use.
void DmaEngine::reset() {
    running_ = false;
    paused_ = false;
    position_ = 0;
    framesMoved_ = 0;
    periods_ = 0;
}

// Rounds up, because a period can end in the middle of a frame: 25 words left at 10 slots per
// frame is (25 + 9) / 10 = 3 frames. The result is at least 1.
std::uint64_t DmaEngine::framesToPeriodEnd() const {
    const std::uint32_t remaining = periodWords_ - wordsIntoPeriod_;
    const std::uint64_t frames = (remaining + layout_.slots - 1) / layout_.slots;
    return frames == 0 ? 1 : frames;
}

std::uint8_t* DmaEngine::ringBase() {
    // The byte length is computed in 64 bits because a 32-bit word count times four can overflow.
    std::uint8_t* base = memory_.map(ringAddress_, std::uint64_t{ringWords_} * 4);
    if (base == nullptr && !misuseNoted_) {
        misuseNoted_ = true;
        notes_.misuse(std::string(layout_.name) +
                      " DMA ring is not inside allocated physical memory");
    }
    return base;
}

// Accounts for one frame already moved and returns true if it completed a period. wrapped is only
// ever set here, so the caller has to clear it first.
bool DmaEngine::advanceFrame(bool& wrapped) {
    position_ += layout_.slots;
    if (position_ >= ringWords_) {
        // A frame may straddle the ring end, and its tail has already gone to the start. In a ring
        // of 25 words, position 20 plus 10 slots is 30, so the next frame begins at word 5.
        position_ = ringWords_ == 0 ? 0 : position_ % ringWords_;
        // The engine reloads address and size at the end of the ring.
        latchRing();
        // The reloaded ring can be shorter than the offset carried over from the old one.
        if (position_ >= ringWords_) position_ = 0;
        wrapped = true;
    }
    ++framesMoved_;
    wordsIntoPeriod_ += layout_.slots;
    if (wordsIntoPeriod_ < periodWords_) return false;
    // Words past the period end count towards the next period: 30 words against a period of 25
    // carry 5 over.
    wordsIntoPeriod_ -= periodWords_;
    // With a period shorter than a frame the excess could still cover a whole period. It is
    // dropped, so one frame completes at most one period: 10 words against a period of 2 leave 8,
    // which becomes 0.
    if (wordsIntoPeriod_ >= periodWords_) wordsIntoPeriod_ = 0;
    ++periods_;
    periodWords_ = programmedCount() + 1;  // a new count applies from the next period
    return true;
}

namespace {

// The words of `count` whole frames between the ring and the link frames, for a compile-time
// number of slots (the layouts' 2, 8, 10 and 12), so each frame is one fixed-size copy.
template <unsigned Slots, class Frame, class Move>
void forFrames(Frame* frames, std::size_t count, unsigned firstLinkSlot, Move move) {
    for (std::size_t f = 0; f < count; ++f) {
        move(frames[f].data() + firstLinkSlot, f * Slots, Slots);
    }
}

// Picks the fixed-size copy loop for the run-time slot count. Other counts take the default loop,
// which moves the same words with a variable size.
template <class Frame, class Move>
void forFramesOf(unsigned slots, Frame* frames, std::size_t count, unsigned firstLinkSlot, Move move) {
    switch (slots) {
        case 2: return forFrames<2>(frames, count, firstLinkSlot, move);
        case 8: return forFrames<8>(frames, count, firstLinkSlot, move);
        case 10: return forFrames<10>(frames, count, firstLinkSlot, move);
        case 12: return forFrames<12>(frames, count, firstLinkSlot, move);
        default:
            for (std::size_t f = 0; f < count; ++f) move(frames[f].data() + firstLinkSlot, f * slots, slots);
    }
}

}  // namespace

// Rounds down, so a frame that straddles the ring end is not counted: 25 words from position 0 at
// 10 slots give 2.
std::size_t DmaEngine::wholeFramesBeforeRingEnd() const {
    return position_ >= ringWords_ ? 0 : (ringWords_ - position_) / layout_.slots;
}

// Moves a block of frames between the link and the ring, using move for the copy direction. The
// result tells only whether the last frame ended a period, so a block must not reach past a period
// end. An empty block returns false and moves nothing.
template <class Frame, class Move>
bool DmaEngine::walk(std::span<Frame> frames, Move move) {
    bool periodEnded = false;
    std::uint8_t* base = ringBase();
    const unsigned slots = layout_.slots;
    std::size_t i = 0;
    while (i < frames.size()) {
        // A run of frames that lie whole inside the ring, none of them the last of the block
        // (only the last can end a period), moved at once.
        std::size_t run = std::min(frames.size() - 1 - i, wholeFramesBeforeRingEnd());
        // The comparison is strict because only advanceFrame() wraps and reloads the ring. A run
        // that would land exactly on the ring end is therefore moved one frame at a time.
        if (run > 0 && position_ + run * slots < ringWords_) {
            if (base != nullptr) {
                auto* words = reinterpret_cast<std::int32_t*>(base) + position_;
                forFramesOf(slots, frames.data() + i, run, layout_.firstLinkSlot,
                            [&](auto* slot, std::size_t word, unsigned n) { move(slot, words + word, n); });
            }
            // Position and counters advance even without backing memory, so period timing does not
            // depend on the ring being valid.
            position_ += static_cast<std::uint32_t>(run * slots);
            framesMoved_ += run;
            wordsIntoPeriod_ += static_cast<std::uint32_t>(run * slots);
            // Reaching the period end has to go through advanceFrame(), which counts the period
            // and loads the next length.
            if (wordsIntoPeriod_ < periodWords_) {
                i += run;
                continue;
            }
            // A period shorter than the run: undo and go frame by frame.
            position_ -= static_cast<std::uint32_t>(run * slots);
            framesMoved_ -= run;
            wordsIntoPeriod_ -= static_cast<std::uint32_t>(run * slots);
        }
        if (base != nullptr) {
            auto* words = reinterpret_cast<std::int32_t*>(base);
            for (unsigned slot = 0; slot < slots; ++slot) {
                std::uint32_t word = position_ + slot;
                // Wraps each slot on its own: in a ring of 25 words, position 20 and slot 7 give
                // word 27, which becomes word 2.
                if (word >= ringWords_) word -= ringWords_;
                move(frames[i].data() + layout_.firstLinkSlot + slot, words + word, 1);
            }
        }
        bool wrapped = false;
        periodEnded = advanceFrame(wrapped);
        // The wrap may have loaded a new address, so the old mapping can no longer be used.
        if (wrapped) base = ringBase();
        ++i;
    }
    return periodEnded;
}

bool DmaEngine::play(std::span<PlayedFrame> frames) {
    // A ring not backed by memory reads as zeros.
    if (ringBase() == nullptr) {
        // Only the engine's own slots are cleared. walk() still runs afterwards to keep position
        // and periods moving.
        for (PlayedFrame& frame : frames)
            std::fill_n(frame.data() + layout_.firstLinkSlot, layout_.slots, 0);
    }
    return walk(frames, [](std::int32_t* slot, const std::int32_t* word, unsigned n) {
        std::memcpy(slot, word, n * sizeof *slot);
    });
}

// If the ring has no memory behind it, the captured words are dropped but frames and periods are
// still counted.
bool DmaEngine::capture(std::span<const CapturedFrame> frames) {
    return walk(frames, [](const std::int32_t* slot, std::int32_t* word, unsigned n) {
        std::memcpy(word, slot, n * sizeof *slot);
    });
}

// Address, size and count are the programmed values and may already differ from the ring in use,
// while wordsLeftInRing comes from the latched ring.
DmaEngineProbe DmaEngine::probe() const {
    DmaEngineProbe p;
    p.running = running_;
    p.paused = paused_;
    p.address = mt_->stored(layout_.addressOffset);
    p.size = programmedSize();
    p.count = programmedCount();
    p.wordsLeftInRing = running_ ? ringWords_ - position_ : 0;
    p.framesMoved = framesMoved_;
    p.periodsCompleted = periods_;
    return p;
}

}  // namespace sim
