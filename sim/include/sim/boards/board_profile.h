#pragma once
// What each board model is made of: its controller and PCI identity, its EEPROM contents, the
// chips on its GPIO lines, how its jacks reach the audio link, and its external clocks.
//
// One constant profile per model (board_profile.cpp); the factory builds a board from it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/boards/board_model.h"
#include "sim/chips/board_signals.h"
#include "sim/chips/converter.h"

namespace sim::boards {

enum class ControllerKind { Envy24, Envy24Ht };

enum class ExternalSource { DigitalInput, WordClock, TdifBus, QlinkBus };
std::string_view externalSourceName(ExternalSource source);

// How the board routes an external clock to the controller's external clock input.
enum class ClockRouting {
    None,             // no external clock
    DigitalInput,     // the digital input, always (no transceiver in the path)
    Transceiver,      // the digital input while the transceiver is the clock master
    QlinkBusOnly,     // the Q-LINK bus, always
    TarnLine4,        // line 4 high: digital input; low: word clock
    TarnR2,           // transceiver master: digital input; else line 6 low: word clock
    Fell,             // transceiver master: digital input; else line 7 high: word clock
    Tdif,             // transceiver master: digital input; else line 5 and expander 4 low: TDIF bus
    Qlink,            // transceiver master: digital input; else expander 6 low: Q-LINK bus
};

struct ConverterPart {
    const char* name;
    chips::ConverterKind kind;
    chips::ConverterWiring wiring;
};

struct TransceiverPart {
    chips::ChipSelect select;
    chips::Signal clock;
    chips::Signal dataIn;
    unsigned dataOutLine;  // a GPIO input line
};

struct ClockedPair {
    chips::Signal clock;
    chips::Signal data;
};

struct ExpanderPart {
    chips::Signal clock;
    chips::Signal data;
    chips::Signal latch;
};

struct FpgaPart {
    chips::Signal program;
    chips::Signal clock;
    chips::Signal data;
};

// One analog jack and the link slot behind it. Without a converter the path has fixed unity
// gain. A path with `activeWhenHigh` carries signal only while that signal is high (a mute line,
// or a source switch).
// A further converter channel that an analog output sums in beside its own path: Orvik Loch's
// monitor, where the eight channels of the output converter meet on its two jacks. The channel
// carries a captured input slot of the same frame, or (with `switchHigh`) the played slot
// `slot` while that signal is low and the captured slot `capturedSlot` while it is high.
struct MonitorTerm {
    unsigned channel;  // of the output path's converter
    unsigned slot;     // captured slot, or the played slot of a switched term
    std::optional<chips::Signal> switchHigh = std::nullopt;
    unsigned capturedSlot = 0;
};

struct AnalogPath {
    unsigned slot;
    int converter = -1;
    unsigned channel = 0;
    std::optional<chips::Signal> activeWhenHigh = std::nullopt;
    std::vector<MonitorTerm> monitor = {};
};

// The GPIO set-up the EEPROM carries, one bit per line.
struct GpioSetup {
    std::uint32_t direction;  // 1 = output
    std::uint32_t data;
    std::uint32_t writeMask;  // 1 = line not written
};

struct BoardProfile {
    BoardModel model;
    std::string_view displayName;
    ControllerKind controller;
    std::uint32_t subsystem;  // PCI config 0x2C: subsystem id high, subsystem vendor low
    std::uint8_t eepromVersion;
    std::array<std::uint8_t, 4> configuration;  // EEPROM bytes 6-9
    GpioSetup gpio;
    std::vector<ConverterPart> converters;
    std::optional<TransceiverPart> transceiver;
    std::optional<ClockedPair> legacyTransmitter;
    std::optional<ExpanderPart> expander;
    std::optional<FpgaPart> fpga;
    std::vector<AnalogPath> analogOutputs;  // jack n = entry n
    std::vector<AnalogPath> analogInputs;
    bool digitalOutput;
    bool digitalInput;
    ClockRouting clockRouting;
    std::vector<ExternalSource> externalSources;  // clocks other than the digital input
};

const BoardProfile& profileOf(BoardModel model);

// Whether the board has MIDI in and out connectors on the controller's UART (the EEPROM's
// configuration says so to the controller).
bool hasMidiPorts(const BoardProfile& profile);

// Bytes 0-18 of the EEPROM as the controller reads them.
std::vector<std::uint8_t> eepromImage(const BoardProfile& profile);

// EEPROM layout.
namespace eeprom_layout {
inline constexpr unsigned kSubsystem = 0;     // 4 bytes, as in config space (low byte first)
inline constexpr unsigned kSize = 4;          // Envy24 only
inline constexpr unsigned kVersion = 5;
inline constexpr unsigned kConfiguration = 6; // 4 bytes
inline constexpr unsigned kEnvy24WriteMask = 10;
inline constexpr unsigned kEnvy24Data = 11;
inline constexpr unsigned kEnvy24Direction = 12;
inline constexpr unsigned kEnvy24ImageSize = 13;
inline constexpr unsigned kHtDirection = 10;  // 3 bytes, lines 0-7, 8-15, 16-23
inline constexpr unsigned kHtWriteMask = 13;
inline constexpr unsigned kHtData = 16;
inline constexpr unsigned kHtImageSize = 19;
}  // namespace eeprom_layout

}  // namespace sim::boards
