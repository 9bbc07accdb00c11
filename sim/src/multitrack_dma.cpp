// Multi-track DMA: engines, sample clock and the lazy transfer of frames to the audio link.
#include "sim/multitrack_dma.h"

#include <algorithm>
#include <cstdio>

namespace sim {

using namespace multitrack;

namespace {
// Frames moved per call to the audio link at most; keeps the scratch buffers small.
constexpr std::uint64_t kMaxBlockFrames = kMaxLinkBlockFrames;
}  // namespace

MultiTrackDma::MultiTrackDma(DeviceContext& context, PhysicalMemory& memory,
                             const MultiTrackLayout& layout)
    : context_(context), memory_(memory), layout_(layout) {
    for (const DmaEngineLayout& engine : layout_.engines) {
        engines_.push_back(std::make_unique<DmaEngine>(engine, memory_, context_.notes()));
    }
}

// The scheduled callback captures this, so it must not outlive the object.
MultiTrackDma::~MultiTrackDma() { context_.clock().cancel(periodEvent_); }

void MultiTrackDma::addRegisters(RegisterFile& mt) {
    mt_ = &mt;
    // Where mask and status share one register, only the mask bits are plainly writable; this
    // collects them from the engines.
    std::uint8_t allMaskBits = 0;
    for (const auto& engine : engines_) allMaskBits |= engine->layout().maskBit;

    mt.add({.name = "dma status", .offset = kStatus, .width = 1,
            .resetValue = layout_.statusResetValue,
            .writable = layout_.separateMaskRegister ? 0u : allMaskBits,
            .onRead = [this](std::uint32_t stored) {
                // Pending bits live in status_, not in the register's stored value, so a read
                // replaces the status positions with the live ones and keeps the other stored
                // bits.
                return (stored & ~std::uint32_t{statusBits()}) | status_;
            },
            .onWrite = [this](std::uint32_t, std::uint32_t, std::uint32_t offered) {
                // Writing a one acknowledges: with status_ 0x03, offering 0x01 leaves 0x02.
                status_ = static_cast<std::uint8_t>(status_ & ~offered);
            }});
    mt.add({.name = "sample rate", .offset = kRate, .width = 1,
            .resetValue = sample_rate::kResetCode, .writable = 0xFF,
            .onWrite = [this](std::uint32_t, std::uint32_t, std::uint32_t) { applyRate(); }});
    mt.add({.name = "serial format", .offset = kSerialFormat, .width = 1, .writable = 0xFF});
    if (layout_.separateMaskRegister) {
        mt.add({.name = "dma interrupt mask", .offset = kSeparateMask, .width = 1,
                .resetValue = layout_.maskResetValue, .writable = 0xFF});
        mt.add({.name = "dma pause", .offset = kPause, .width = 1, .writable = 0xFF,
                .onWrite = [this](std::uint32_t, std::uint32_t after, std::uint32_t) {
                    writePause(static_cast<std::uint8_t>(after));
                }});
    }
    mt.add({.name = "converter link reset", .offset = kLinkReset, .width = 1, .writable = 0xFF});
    // The hook needs the old value as well as the new one, because engines start and stop on
    // changes of their bit.
    mt.add({.name = "dma control", .offset = kControl, .width = 1, .writable = 0xFF,
            .onWrite = [this](std::uint32_t before, std::uint32_t after, std::uint32_t) {
                writeControl(static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after));
            }});
    for (const auto& engine : engines_) engine->addRegisters(mt);
}

// Reset the register file first if the reset rate is wanted: effectiveRate uses whatever the rate
// register holds at this point.
void MultiTrackDma::reset() {
    for (const auto& engine : engines_) engine->reset();
    status_ = 0;
    const Nanos now = context_.clock().now();
    // Frames up to now are skipped, not moved, so a later catchUp does not transfer time that
    // passed before the reset.
    syncedFrame_ = clock_.framesAt(now);
    clock_.setRate(now, effectiveRate());
    context_.clock().cancel(periodEvent_);
    periodEvent_ = Clock::kNoEvent;
}

void MultiTrackDma::setAudioLink(AudioLink* link) { link_ = link; }

// Elapsed frames are moved before the rate changes, so they are counted at the old rate. The
// period event is then placed again, as the new rate shifts the time of the next period end. Needs
// addRegisters to have run, because reschedule reads the mask register.
void MultiTrackDma::setExternalClock(std::optional<std::uint32_t> rateHz) {
    catchUp();
    externalRate_ = rateHz;
    clock_.setRate(context_.clock().now(), effectiveRate());
    reschedule();
}

// The pointer stays owned by engines_; an id the layout lacks gives null.
DmaEngine* MultiTrackDma::find(DmaEngineId id) const {
    for (const auto& engine : engines_) {
        if (engine->layout().id == id) return engine.get();
    }
    return nullptr;
}

bool MultiTrackDma::hasEngine(DmaEngineId id) const { return find(id) != nullptr; }

std::uint8_t MultiTrackDma::statusBits() const {
    std::uint8_t bits = 0;
    for (const auto& engine : engines_) bits |= engine->layout().statusBit;
    return bits;
}

// A set bit blocks its engine's interrupt. The mask has its own register or shares the status
// register, depending on the layout.
std::uint8_t MultiTrackDma::maskBits() const {
    return static_cast<std::uint8_t>(
        mt_->stored(layout_.separateMaskRegister ? kSeparateMask : kStatus));
}

bool MultiTrackDma::interruptPending() const {
    if (status_ == 0) return false;  // the common case, asked at the end of every access
    const std::uint8_t mask = maskBits();
    for (const auto& engine : engines_) {
        const DmaEngineLayout& l = engine->layout();
        // One engine with its status bit set and its mask bit clear is enough; a masked status
        // stays pending without raising the interrupt.
        if ((status_ & l.statusBit) != 0 && (mask & l.maskBit) == 0) return true;
    }
    return false;
}

// Before addRegisters the reset code stands in for the register. Unknown codes, and slave mode
// without an external rate, both give 0.
std::uint32_t MultiTrackDma::effectiveRate() const {
    const auto code = static_cast<std::uint8_t>(mt_ == nullptr ? sample_rate::kResetCode
                                                               : mt_->stored(kRate));
    if (code == sample_rate::kSlaveToExternal) return externalRate_.value_or(0);
    return sample_rate::rateOfCode(code).value_or(0);
}

void MultiTrackDma::applyRate() {
    const auto code = static_cast<std::uint8_t>(mt_->stored(kRate));
    // Only a code outside the table is reported; slave mode without an external clock also yields
    // rate 0 but is a valid setting.
    if (code != sample_rate::kSlaveToExternal && !sample_rate::rateOfCode(code)) {
        char text[64];
        std::snprintf(text, sizeof text, "rate register code 0x%02X has no rate; clock stopped",
                      code);
        context_.notes().misuse(text);
    }
    clock_.setRate(context_.clock().now(), effectiveRate());
}

void MultiTrackDma::writeControl(std::uint8_t before, std::uint8_t after) {
    // Sampled before any engine is started below, otherwise the first start would hide that the
    // controller was idle.
    const bool wasIdle = std::none_of(engines_.begin(), engines_.end(),
                                      [](const auto& e) { return e->running(); });
    bool starting = false;
    for (const auto& engine : engines_) {
        const std::uint8_t bit = engine->layout().controlBit;
        if ((after & bit) != 0 && (before & bit) == 0) starting = true;
    }
    if (wasIdle && starting) {
        // Starting from idle aligns the sample clock with the start, so the first period
        // lasts exactly its length.
        clock_.restartAt(context_.clock().now());
        // Taken again after the restart, so the next catchUp counts from the start of the
        // transfer. If another engine is already running, neither clock nor position is touched,
        // which leaves its timing undisturbed.
        syncedFrame_ = clock_.framesAt(context_.clock().now());
        checkLinkCanCarryTheRate();
    }
    for (const auto& engine : engines_) {
        const std::uint8_t bit = engine->layout().controlBit;
        // Only edges act: going from 0x01 to 0x03 starts the engine on bit 0x02 and leaves the one
        // on 0x01 alone.
        if ((after & bit) != 0 && (before & bit) == 0) engine->start();
        if ((after & bit) == 0 && (before & bit) != 0) engine->stop();
    }
}

// Leaves at most one note and does not prevent the start. The controller limit is tested first;
// the speed bit matters only above 96000 Hz, so 96000 itself passes without it.
void MultiTrackDma::checkLinkCanCarryTheRate() {
    constexpr std::uint32_t kHighestDoubleSpeedRate = 96000;
    const std::uint32_t rate = clock_.rate();
    char text[96];
    if (rate > layout_.highestRate) {
        std::snprintf(text, sizeof text, "DMA started at %u Hz, beyond the controller's %u Hz",
                      rate, layout_.highestRate);
        context_.notes().misuse(text);
    } else if (layout_.highRatesNeedSpeedBit && rate > kHighestDoubleSpeedRate &&
               (mt_->stored(kSerialFormat) & kSerialFormatHighSpeed) == 0) {
        std::snprintf(text, sizeof text,
                      "DMA started at %u Hz without the serial format's high-speed bit", rate);
        context_.notes().misuse(text);
    }
}

void MultiTrackDma::writePause(std::uint8_t after) {
    for (const auto& engine : engines_) {
        const std::uint8_t bit = engine->layout().pauseBit;
        // A pause bit of zero marks an engine that cannot be paused through this register.
        if (bit != 0) engine->setPaused((after & bit) != 0);
    }
}

void MultiTrackDma::catchUp() {
    const std::uint64_t target = clock_.framesAt(context_.clock().now());
    // The comparison also guards the unsigned subtraction, which would wrap if the target lay
    // behind syncedFrame_.
    if (target > syncedFrame_) moveFrames(target - syncedFrame_);
}

// Splits the span into blocks that end no later than the nearest period end of a moving engine, so
// a status bit is raised at the right frame. With 300 frames due and two engines 100 and 250
// frames from their ends, the first block is at most 100. The link's limit and framesToPeriodEnd
// must be at least 1, or the loop would not advance.
void MultiTrackDma::moveFrames(std::uint64_t frames) {
    while (frames > 0) {
        std::uint64_t block = std::min(frames, kMaxBlockFrames);
        if (link_ != nullptr) block = std::min<std::uint64_t>(block, link_->blockLimitFrames());
        bool playing = false;
        bool capturing = false;
        for (const auto& engine : engines_) {
            if (!engine->moving()) continue;
            block = std::min(block, engine->framesToPeriodEnd());
            (engine->layout().direction == DmaDirection::Play ? playing : capturing) = true;
        }
        const bool monitoring = processor_ != nullptr && processor_->outputsNeedTheLink();
        // Nothing would consume or produce data, so the remaining frames are skipped in one step.
        if (!playing && !capturing && !monitoring) {
            syncedFrame_ += frames;
            return;
        }
        const FrameBlock info{clock_.timeOfFrame(syncedFrame_), clock_.rate(), syncedFrame_};
        // Both buffers start zeroed, so slots that no engine or link fills carry silence.
        played_.assign(block, PlayedFrame{});
        captured_.assign(block, CapturedFrame{});
        // Play engines fill played, the link fills captured, and the processor works on both
        // before the capture engines store their data. Capture therefore sees what the processor
        // wrote, such as mixer buses, and the link receives the outputs after routing.
        for (const auto& engine : engines_) {
            if (engine->moving() && engine->layout().direction == DmaDirection::Play &&
                engine->play(played_)) {
                status_ |= engine->layout().statusBit;
            }
        }
        if (link_ != nullptr) link_->captureFrames(info, captured_);
        if (processor_ != nullptr) processor_->process(played_, captured_);
        for (const auto& engine : engines_) {
            if (engine->moving() && engine->layout().direction == DmaDirection::Capture &&
                engine->capture(captured_)) {
                status_ |= engine->layout().statusBit;
            }
        }
        // Played after processing, and also without a running play engine when the processor's
        // outputs need the link.
        if ((playing || monitoring) && link_ != nullptr) link_->playFrames(info, played_);
        syncedFrame_ += block;
        frames -= block;
    }
}

// Keeps at most one event, for the earliest period end that matters. Whatever alters masks,
// status, rate or engine state makes the old choice stale, so it is dropped and worked out afresh.
void MultiTrackDma::reschedule() {
    Clock& clock = context_.clock();
    clock.cancel(periodEvent_);
    periodEvent_ = Clock::kNoEvent;
    const std::uint8_t mask = maskBits();
    // All ones means that no engine needs an event.
    std::uint64_t nextFrame = ~std::uint64_t{0};
    for (const auto& engine : engines_) {
        const DmaEngineLayout& l = engine->layout();
        // Only a period end that can raise the interrupt needs an event; the others are seen at
        // the next access. An engine whose status is still pending changes nothing either.
        if (!engine->moving() || (mask & l.maskBit) != 0 || (status_ & l.statusBit) != 0) continue;
        nextFrame = std::min(nextFrame, syncedFrame_ + engine->framesToPeriodEnd());
    }
    if (nextFrame == ~std::uint64_t{0}) return;
    const Nanos when = clock_.timeOfFrame(nextFrame);
    if (when == Clock::kNever) return;
    periodEvent_ = context_.scheduleLocked(when, [this] {
        // The event has fired, so its id is cleared before reschedule could cancel it. catchUp
        // must come before reschedule: it advances the engines past the period end and sets the
        // status bits that decide whether another event is needed.
        periodEvent_ = Clock::kNoEvent;
        catchUp();
        reschedule();
    });
}

DmaEngineProbe MultiTrackDma::engine(DmaEngineId id) {
    // Frames are moved lazily, so the engine's state is current only after catching up.
    catchUp();
    const DmaEngine* engine = find(id);
    return engine == nullptr ? DmaEngineProbe{} : engine->probe();
}

std::uint64_t MultiTrackDma::sampleClockFrames() {
    catchUp();
    return syncedFrame_;
}

}  // namespace sim
