// Common part of the Envy24 and Envy24HT controller functions. Reading chosen where the
// documents are vague: the interrupt mask comes out of reset with every source masked; the
// command register's I/O enable bit is kept as storage and does not gate decoding (the BIOS
// enables it, and the drivers never touch it); the multi-track interrupt status bit follows the
// multi-track block's pending statuses instead of latching.
#include "sim/envy24_family.h"

#include <stdexcept>

namespace sim {

// One of the four BARs' port blocks, routed into the family's register files.

class Envy24Family::BlockPort : public PortDevice {
public:
    // multiTrack marks the block whose writes can change DMA timing; portWrite() reschedules for
    // that one alone.
    BlockPort(Envy24Family& family, RegisterFile& registers, bool multiTrack)
        : family_(family), registers_(registers), multiTrack_(multiTrack) {}

    std::uint32_t portRead(std::uint16_t offset, unsigned width) override {
        return family_.locked([&]() -> std::uint32_t {
            // Outside D0 the function does not answer on its ports: reads give all ones and writes
            // are dropped.
            if (family_.powerState_ != power::kD0) return allOnes(width);
            // The engines move lazily, so positions and pending statuses have to be brought up to
            // now before a register is read.
            family_.dma_.catchUp();
            return registers_.read(offset, width);
        });
    }

    void portWrite(std::uint16_t offset, std::uint32_t value, unsigned width) override {
        family_.locked([&] {
            if (family_.powerState_ != power::kD0) return;
            // Time already passed must be played out under the old register values, so catching up
            // comes before the write.
            family_.dma_.catchUp();
            registers_.write(offset, value, width);
            // The write may have started or stopped an engine or changed a length, so the next
            // event has to be worked out again.
            if (multiTrack_) family_.dma_.reschedule();
        });
    }

private:
    Envy24Family& family_;
    RegisterFile& registers_;
    bool multiTrack_;
};

// The depth is changed only while the lock is held, which makes it safe to use as a plain counter.
Envy24Family::StateGuard::StateGuard(Envy24Family& family) : family_(family) {
    family_.stateLock_.lock();
    ++family_.lockDepth_;
}

// Only the outermost guard compares the wanted level with the line, so passing states inside a
// nested operation never show as interrupts. The line is driven under the lock but announced after
// the unlock, so whatever the announcement calls runs without this guard's hold on the lock.
Envy24Family::StateGuard::~StateGuard() {
    bool announce = false;
    InterruptLine* line = family_.line_;
    if (family_.lockDepth_ == 1 && line != nullptr) {
        const bool want = family_.wantsInterrupt();
        if (want != family_.lineAsserted_) {
            family_.lineAsserted_ = want;
            // Counts rising edges, not the sources behind them: a second source that arrives while
            // the line is high adds nothing.
            if (want) ++family_.interruptCount_;
            announce = line->drive(&family_, want);
        }
    }
    --family_.lockDepth_;
    family_.stateLock_.unlock();
    if (announce) line->announce();
}

Envy24Family::Envy24Family(Clock& clock, PhysicalMemory& memory,
                           const ControllerIdentity& identity, std::uint32_t subsystem,
                           SerialEeprom eeprom, const MultiTrackLayout& dmaLayout)
    : clock_(clock), notes_(clock), context_(clock, notes_), identity_(identity),
      eeprom_(std::move(eeprom)), gpio_(identity.gpioLines),
      ccs_("control block", ccs::kBlockSize, notes_),
      mt_("multi-track block", identity.multiTrackSize, notes_), eepromBus_(context_, eeprom_),
      midi_(context_, identity.midiLayout), dma_(context_, memory, dmaLayout) {
    // Clock events also run inside locked(), so an interrupt they cause reaches the line when the
    // guard ends.
    context_.setLockedRunner([this](const std::function<void()>& work) { locked(work); });
    unused_[0] = std::make_unique<RegisterFile>("unused block 1", kUnusedBarSize, notes_);
    unused_[1] = std::make_unique<RegisterFile>("unused block 2", kUnusedBarSize, notes_);
    // The order must match ControllerBar, because barDevice() casts the enumerator to an index
    // into ports_.
    ports_[0] = std::make_unique<BlockPort>(*this, ccs_, false);
    ports_[1] = std::make_unique<BlockPort>(*this, *unused_[0], false);
    ports_[2] = std::make_unique<BlockPort>(*this, *unused_[1], false);
    ports_[3] = std::make_unique<BlockPort>(*this, mt_, true);
    buildConfigSpace(subsystem);
    addControlRegisters();
    eepromBus_.addRegisters(ccs_);
    midi_.addRegisters(ccs_);
    dma_.addRegisters(mt_);
}

// Withdraws this function's request so the line is not left held by an object that is gone.
Envy24Family::~Envy24Family() {
    if (line_ != nullptr && line_->drive(this, false)) line_->announce();
}

// For the last step of a derived constructor, once the blocks that resetOwnBlocks() touches exist.
void Envy24Family::finishConstruction() {
    locked([&] { resetAll(); });
}

void Envy24Family::addControlRegisters() {
    ccs_.add({.name = "control", .offset = ccs::kControl, .width = 1, .writable = 0xFF,
              .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                  // Without the reset bit the write is plain storage.
                  if ((after & ccs::kControlReset) == 0) return;
                  resetAll();
                  ccs_.setStored(ccs::kControl, after);  // the reset bit reads back as written
              }});
    ccs_.add({.name = "interrupt mask", .offset = ccs::kInterruptMask, .width = 1,
              .resetValue = ccs::kInterruptMaskReset, .writable = 0xFF});
    ccs_.add({.name = "interrupt status", .offset = ccs::kInterruptStatus, .width = 1,
              .onRead = [this](std::uint32_t) { return std::uint32_t{interruptStatus()}; },
              .onWrite = [this](std::uint32_t, std::uint32_t, std::uint32_t offered) {
                  // Writing a one clears a latched bit: 0x82 latched and 0x80 written leaves 0x02.
                  // The multi-track bit is never latched, so it stays until the DMA block's own
                  // pending statuses are gone.
                  latchedStatus_ = static_cast<std::uint8_t>(latchedStatus_ & ~offered);
              }});
}

// Callers hold the state lock. Configuration space, power state and the connected line are left as
// they are; the line level follows when the guard ends.
void Envy24Family::resetAll() {
    ccs_.reset();
    mt_.reset();
    unused_[0]->reset();
    unused_[1]->reset();
    gpio_.reset();
    eepromBus_.reset();
    midi_.reset();
    dma_.reset();
    latchedStatus_ = 0;
    resetOwnBlocks();
}

std::uint8_t Envy24Family::interruptStatus() const {
    return static_cast<std::uint8_t>(latchedStatus_ |
                                     (dma_.interruptPending() ? ccs::kInterruptMultiTrack : 0));
}

bool Envy24Family::wantsInterrupt() const {
    if (powerState_ != power::kD0) return false;
    const std::uint8_t status = interruptStatus();
    // A one in the mask blocks its source: status 0x12 with mask 0x02 leaves 0x10, so the line is
    // wanted.
    return status != 0 && (status & ~ccs_.stored(ccs::kInterruptMask) & 0xFF) != 0;
}

PortDevice& Envy24Family::barDevice(ControllerBar bar) {
    return *ports_.at(static_cast<unsigned>(bar));
}

}  // namespace sim
