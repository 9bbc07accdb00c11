// The board side of the controller function (audio link, external clock, MIDI jacks) and the
// probes that tests read.
#include "sim/envy24_family.h"

namespace sim {

void Envy24Family::setAudioLink(AudioLink* link) {
    locked([&] {
        // Frames due until now still belong to the old link, so they are processed before the
        // switch.
        dma_.catchUp();
        dma_.setAudioLink(link);
    });
}

void Envy24Family::setExternalClock(std::optional<std::uint32_t> rateHz) {
    locked([&] { dma_.setExternalClock(rateHz); });
}

void Envy24Family::injectMidiInput(std::span<const std::uint8_t> bytes) {
    locked([&] { midi_.injectInput(bytes); });
}

void Envy24Family::setMidiOutputListener(MidiUart::OutputListener listener) {
    locked([&] { midi_.setOutputListener(std::move(listener)); });
}

void Envy24Family::setEepromTransferTime(Nanos time) {
    locked([&] { eepromBus_.setTransferTime(time); });
}

// The multi-track bit is filtered out because interruptStatus() derives it from the DMA block; a
// latched copy would outlive its cause. If an added bit is unmasked and the function is in D0, the
// line rises when the lock is released.
void Envy24Family::raiseInterruptStatus(std::uint8_t bits) {
    locked([&] { latchedStatus_ |= static_cast<std::uint8_t>(bits & ~ccs::kInterruptMultiTrack); });
}

void Envy24Family::synchronize() {
    locked([&] { dma_.catchUp(); });
}

std::uint32_t Envy24Family::controlRegister(std::uint16_t offset) {
    return locked([&]() -> std::uint32_t {
        dma_.catchUp();
        // The status is computed, not stored, so it needs its own case. Other offsets return the
        // raw stored value without running a read handler.
        if (offset == ccs::kInterruptStatus) return interruptStatus();
        return ccs_.stored(offset);
    });
}

// Gives stored values, so a DMA size register shows the programmed length here, not the live count
// a port read would return.
std::uint32_t Envy24Family::multiTrackRegister(std::uint16_t offset) {
    return locked([&] {
        dma_.catchUp();
        return mt_.stored(offset);
    });
}

DmaEngineProbe Envy24Family::dma(DmaEngineId engine) {
    return locked([&] { return dma_.engine(engine); });
}

bool Envy24Family::hasDmaEngine(DmaEngineId engine) const { return dma_.hasEngine(engine); }

std::uint32_t Envy24Family::sampleRate() {
    return locked([&] { return dma_.sampleRate(); });
}

std::uint64_t Envy24Family::sampleClockFrames() {
    return locked([&] { return dma_.sampleClockFrames(); });
}

// Works out the wanted level from status, mask and power state, so it gives an answer even when no
// line is connected.
bool Envy24Family::interruptAsserted() {
    return locked([&] {
        dma_.catchUp();
        return wantsInterrupt();
    });
}

// Takes the lock directly and not through a StateGuard, so reading the count cannot itself drive
// the line.
std::uint64_t Envy24Family::interruptCount() const {
    std::lock_guard lock(stateLock_);
    return interruptCount_;
}

std::uint8_t Envy24Family::powerState() const {
    std::lock_guard lock(stateLock_);
    return powerState_;
}

std::vector<std::uint8_t> Envy24Family::midiTransmitted() {
    return locked([&] { return midi_.transmitted(); });
}

std::vector<std::uint8_t> Envy24Family::midiCommands() {
    return locked([&] { return midi_.commands(); });
}

std::size_t Envy24Family::midiTransmitQueued() {
    return locked([&] { return midi_.transmitQueued(); });
}

std::size_t Envy24Family::midiReceiveQueued() {
    return locked([&] { return midi_.receiveQueued(); });
}

std::uint64_t Envy24Family::midiReceiveOverruns() {
    return locked([&] { return midi_.receiveOverruns(); });
}

}  // namespace sim
