// One multi-track DMA engine walking its ring in physical memory.
#include "sim/dma_engine.h"

#include <cstring>
#include <string>

namespace sim {

DmaEngine::DmaEngine(const DmaEngineLayout& layout, PhysicalMemory& memory, ModelNotes& notes)
    : layout_(layout), memory_(memory), notes_(notes) {}

void DmaEngine::addRegisters(RegisterFile& mt) {
    mt_ = &mt;
    mt.add({.name = layout_.name, .offset = layout_.addressOffset, .width = 4,
            .writable = 0xFFFFFFFFu});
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

std::uint32_t DmaEngine::sizeRead(std::uint32_t) const {
    if (!running_) return layout_.usedBits;
    return (ringWords_ - position_ - 1) & layout_.usedBits;
}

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
    misuseNoted_ = false;
    latchRing();
    position_ = 0;
    periodWords_ = programmedCount() + 1;
    wordsIntoPeriod_ = 0;
    framesMoved_ = 0;
    periods_ = 0;
}

void DmaEngine::stop() { running_ = false; }

void DmaEngine::reset() {
    running_ = false;
    paused_ = false;
    position_ = 0;
    framesMoved_ = 0;
    periods_ = 0;
}

std::uint64_t DmaEngine::framesToPeriodEnd() const {
    const std::uint32_t remaining = periodWords_ - wordsIntoPeriod_;
    const std::uint64_t frames = (remaining + layout_.slots - 1) / layout_.slots;
    return frames == 0 ? 1 : frames;
}

std::uint8_t* DmaEngine::ringBase() {
    std::uint8_t* base = memory_.map(ringAddress_, std::uint64_t{ringWords_} * 4);
    if (base == nullptr && !misuseNoted_) {
        misuseNoted_ = true;
        notes_.misuse(std::string(layout_.name) +
                      " DMA ring is not inside allocated physical memory");
    }
    return base;
}

bool DmaEngine::advanceFrame(bool& wrapped) {
    position_ += layout_.slots;
    if (position_ >= ringWords_) {
        position_ = ringWords_ == 0 ? 0 : position_ % ringWords_;
        // The engine reloads address and size at the end of the ring.
        latchRing();
        if (position_ >= ringWords_) position_ = 0;
        wrapped = true;
    }
    ++framesMoved_;
    wordsIntoPeriod_ += layout_.slots;
    if (wordsIntoPeriod_ < periodWords_) return false;
    wordsIntoPeriod_ -= periodWords_;
    if (wordsIntoPeriod_ >= periodWords_) wordsIntoPeriod_ = 0;
    ++periods_;
    periodWords_ = programmedCount() + 1;  // a new count applies from the next period
    return true;
}

bool DmaEngine::play(std::span<PlayedFrame> frames) {
    bool periodEnded = false;
    std::uint8_t* base = ringBase();
    for (PlayedFrame& frame : frames) {
        for (unsigned slot = 0; slot < layout_.slots; ++slot) {
            std::uint32_t word = position_ + slot;
            if (word >= ringWords_) word -= ringWords_;
            std::int32_t sample = 0;
            if (base != nullptr) std::memcpy(&sample, base + 4u * word, sizeof sample);
            frame[layout_.firstLinkSlot + slot] = sample;
        }
        bool wrapped = false;
        periodEnded = advanceFrame(wrapped);
        if (wrapped) base = ringBase();
    }
    return periodEnded;
}

bool DmaEngine::capture(std::span<const CapturedFrame> frames) {
    bool periodEnded = false;
    std::uint8_t* base = ringBase();
    for (const CapturedFrame& frame : frames) {
        for (unsigned slot = 0; slot < layout_.slots; ++slot) {
            std::uint32_t word = position_ + slot;
            if (word >= ringWords_) word -= ringWords_;
            const std::int32_t sample = frame[layout_.firstLinkSlot + slot];
            if (base != nullptr) std::memcpy(base + 4u * word, &sample, sizeof sample);
        }
        bool wrapped = false;
        periodEnded = advanceFrame(wrapped);
        if (wrapped) base = ringBase();
    }
    return periodEnded;
}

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
