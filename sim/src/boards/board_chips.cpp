/*
 * Builds the chips a board profile lists and feeds them pin activity. Each GPIO change is widened
 * into one signal word, with the expander outputs placed from kExpanderSignalBase up, and goes to
 * the listeners in the order the constructor registered them. The expander is stepped ahead of
 * them, because its outputs are part of what they see.
 */
#include "sim/boards/board_chips.h"

namespace sim::boards {

BoardChips::BoardChips(const BoardProfile& profile, ModelNotes& notes) {
    if (profile.expander) {
        expander_.emplace(profile.expander->clock, profile.expander->data, profile.expander->latch);
    }
    for (const ConverterPart& part : profile.converters) {
        converters_.push_back(
            std::make_unique<chips::Converter>(part.name, part.kind, part.wiring, notes));
        // The raw pointer survives growth of the vector, since only the owning unique_ptr moves.
        listeners_.push_back(converters_.back().get());
    }
    if (profile.transceiver) {
        transceiver_ = std::make_unique<chips::Transceiver>(
            chips::Transceiver::Wiring{profile.transceiver->select, profile.transceiver->clock,
                                       profile.transceiver->dataIn},
            notes);
        listeners_.push_back(transceiver_.get());
    }
    if (profile.legacyTransmitter) {
        legacy_ = std::make_unique<chips::LegacyTransmitter>(profile.legacyTransmitter->clock,
                                                             profile.legacyTransmitter->data);
        listeners_.push_back(legacy_.get());
    }
    if (profile.fpga) {
        fpga_ = std::make_unique<chips::FpgaConfigPort>(chips::FpgaConfigPort::Wiring{
            profile.fpga->program, profile.fpga->clock, profile.fpga->data});
        listeners_.push_back(fpga_.get());
    }
    levels_ = compose(0);
}

chips::SignalLevels BoardChips::compose(std::uint32_t gpio) const {
    const std::uint64_t expanderBits = expander_ ? expander_->outputs() : 0;
    return chips::SignalLevels{gpio | expanderBits << chips::kExpanderSignalBase};
}

void BoardChips::onGpio(std::uint32_t before, std::uint32_t after, Nanos now) {
    chips::SignalChange change{compose(before), {}, now};
    if (expander_) expander_->onGpio({change.before, compose(after), now});
    // Composed a second time to pick up what the expander just latched, so a chip select on an
    // expander bit moves in the same change as the GPIO edge behind it.
    change.after = compose(after);
    levels_ = change.after;
    for (chips::SignalListener* listener : listeners_) listener->onSignals(change);
}

}  // namespace sim::boards
