#pragma once
// The chips of one board on its GPIO lines, and the signal bus that feeds them.
//
// Every GPIO change goes first to the expander latch (its outputs are signals too), then to
// every chip with the levels before and after the change. The transceiver's data-out drives
// GPIO line 2 back to the controller.
//
// Threading: none of its own; the board serialises GPIO changes, audio and probes.

#include <memory>
#include <optional>
#include <vector>

#include "sim/boards/board_profile.h"
#include "sim/chips/converter.h"
#include "sim/chips/expander_latch.h"
#include "sim/chips/fpga_config_port.h"
#include "sim/chips/legacy_transmitter.h"
#include "sim/chips/transceiver.h"
#include "sim/model_notes.h"

namespace sim::boards {

class BoardChips {
public:
    BoardChips(const BoardProfile& profile, ModelNotes& notes);

    // One write changed the controller-driven GPIO levels.
    void onGpio(std::uint32_t before, std::uint32_t after, Nanos now);
    chips::SignalLevels levels() const { return levels_; }

    std::vector<std::unique_ptr<chips::Converter>>& converters() { return converters_; }
    const std::vector<std::unique_ptr<chips::Converter>>& converters() const { return converters_; }
    chips::Transceiver* transceiver() { return transceiver_.get(); }
    const chips::Transceiver* transceiver() const { return transceiver_.get(); }
    const chips::LegacyTransmitter* legacyTransmitter() const { return legacy_.get(); }
    const chips::ExpanderLatch* expander() const { return expander_ ? &*expander_ : nullptr; }
    const chips::FpgaConfigPort* fpga() const { return fpga_.get(); }

private:
    chips::SignalLevels compose(std::uint32_t gpio) const;

    std::optional<chips::ExpanderLatch> expander_;
    std::vector<std::unique_ptr<chips::Converter>> converters_;
    std::unique_ptr<chips::Transceiver> transceiver_;
    std::unique_ptr<chips::LegacyTransmitter> legacy_;
    std::unique_ptr<chips::FpgaConfigPort> fpga_;
    std::vector<chips::SignalListener*> listeners_;
    chips::SignalLevels levels_;
};

}  // namespace sim::boards
