// The board models. GPIO set-up per board: every line a chip is clocked, selected or switched
// by is an output (selects start high: nothing selected; clock lines of protocols that idle
// high start high), the transceiver's data-out line 2 is an input, unused lines are inputs, and
// the write mask protects exactly the inputs.
//
// Configuration bytes (EEPROM 6-9), our reading of the controller's fields: byte 6 bits 0-1 =
// stereo DAC pairs - 1, bits 2-3 = stereo ADC pairs - 1, bit 5 = MIDI UART fitted; byte 7 bit 7
// = I2S converter link (not AC'97); byte 8 bit 1 = converters run at 96 kHz, bit 0 = at
// 192 kHz; byte 9 bit 0 = digital input fitted, bit 1 = digital output fitted.
#include "sim/boards/board_profile.h"

#include <stdexcept>

namespace sim::boards {
namespace {

using chips::ChipSelect;
using chips::ConverterKind;
using chips::ConverterWiring;
using chips::expanderBit;
using chips::gpioLine;

constexpr std::uint8_t kConverterAddress = 0xA0;     // address byte top bits 101
constexpr std::uint8_t kAltConverterAddress = 0x20;  // 001: Orvik Weir, Orvik Loch chip 1
constexpr std::uint8_t kEepromVersion = 0x01;

constexpr std::uint8_t kI2sLink = 0x80;
constexpr std::uint8_t kRuns96k = 0x02;
constexpr std::uint8_t kRuns192k = 0x01;
constexpr std::uint8_t kMidiFitted = 0x20;
constexpr std::uint8_t kDigitalIn = 0x01;
constexpr std::uint8_t kDigitalOut = 0x02;

constexpr std::array<std::uint8_t, 4> configuration(unsigned dacPairs, unsigned adcPairs,
                                                    bool midi, std::uint8_t rates,
                                                    std::uint8_t digital) {
    return {static_cast<std::uint8_t>((dacPairs - 1) | (adcPairs - 1) << 2 | (midi ? kMidiFitted : 0)),
            kI2sLink, rates, digital};
}

constexpr GpioSetup envy24Gpio(std::uint8_t direction, std::uint8_t data) {
    return {direction, data, static_cast<std::uint8_t>(~direction)};
}

std::vector<AnalogPath> direct(std::initializer_list<unsigned> slots) {
    std::vector<AnalogPath> paths;
    for (unsigned slot : slots) paths.push_back({slot});
    return paths;
}

// Stereo converters in slot order: slot 2k and 2k + 1 on converter k, channels 0 and 1.
std::vector<AnalogPath> throughPairs(unsigned pairs) {
    std::vector<AnalogPath> paths;
    for (unsigned slot = 0; slot < pairs * 2; ++slot) {
        paths.push_back({slot, static_cast<int>(slot / 2), slot % 2});
    }
    return paths;
}

ConverterPart converter(const char* name, ConverterKind kind, ChipSelect select,
                        unsigned clockLine, unsigned dataLine,
                        std::uint8_t address = kConverterAddress) {
    return {name, kind, ConverterWiring{select, gpioLine(clockLine), gpioLine(dataLine), address}};
}

TransceiverPart transceiverOn(ChipSelect select) {
    return {select, gpioLine(1), gpioLine(3), 2};
}

const ClockedPair kLegacyTransmitter{gpioLine(2), gpioLine(3)};

BoardProfile tarn(bool secondRevision) {
    BoardProfile p{};
    p.model = secondRevision ? BoardModel::TarnR2 : BoardModel::Tarn;
    p.displayName = secondRevision ? "Orvik Tarn (second revision)" : "Orvik Tarn";
    p.controller = ControllerKind::Envy24;
    p.subsystem = 0x5B201412;
    p.configuration = configuration(4, 4, true, kRuns96k, kDigitalIn | kDigitalOut);
    if (secondRevision) {
        // Lines 0 speed, 1/3 transceiver clock/data, 4 transceiver select, 6 clock select.
        p.gpio = envy24Gpio(0x5B, 0x50);
        p.transceiver = transceiverOn(ChipSelect::activeLow(gpioLine(4)));
        p.clockRouting = ClockRouting::TarnR2;
    } else {
        // Lines 0 speed, 2/3 transmitter clock/data, 4 clock select (and the select the
        // identification read tries), 1 the read's clock.
        p.gpio = envy24Gpio(0x1F, 0x10);
        p.legacyTransmitter = kLegacyTransmitter;
        p.clockRouting = ClockRouting::TarnLine4;
    }
    p.analogOutputs = direct({0, 1, 2, 3, 4, 5, 6, 7});
    p.analogInputs = direct({0, 1, 2, 3, 4, 5, 6, 7});
    p.digitalOutput = p.digitalInput = true;
    p.externalSources = {ExternalSource::WordClock};
    return p;
}

BoardProfile ford() {
    BoardProfile p{};
    p.model = BoardModel::Ford;
    p.displayName = "Orvik Ford";
    p.controller = ControllerKind::Envy24;
    p.subsystem = 0x5B211412;
    p.configuration = configuration(1, 1, false, kRuns96k, kDigitalIn | kDigitalOut);
    // Lines 0 speed, 2/3 transmitter clock/data, 4 S/PDIF source switch.
    p.gpio = envy24Gpio(0x1D, 0x00);
    p.legacyTransmitter = kLegacyTransmitter;
    p.analogOutputs = direct({0, 1});
    p.analogInputs = direct({0, 1});
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = ClockRouting::DigitalInput;
    return p;
}

// Orvik Brook and Orvik Rill: two codecs on protocol A (clock 5, data 4, selects 6 and 7).
BoardProfile brookFamily(BoardModel model) {
    BoardProfile p{};
    p.model = model;
    p.controller = ControllerKind::Envy24;
    p.converters = {
        converter("codec 0", ConverterKind::CodecWithInputGain, ChipSelect::activeLow(gpioLine(6)), 5, 4),
        converter("codec 1", ConverterKind::CodecWithInputGain, ChipSelect::activeLow(gpioLine(7)), 5, 4),
    };
    p.analogOutputs = throughPairs(2);
    p.analogInputs = throughPairs(2);
    return p;
}

BoardProfile brook() {
    BoardProfile p = brookFamily(BoardModel::Brook);
    p.displayName = "Orvik Brook";
    p.subsystem = 0x5B221412;
    p.configuration = configuration(2, 2, false, kRuns96k, kDigitalIn | kDigitalOut);
    // Every line: 0 speed, 1 the identification read's clock, 2/3 transmitter, 4/5 codec
    // data/clock, 6/7 codec selects.
    p.gpio = envy24Gpio(0xFF, 0xE0);
    p.legacyTransmitter = kLegacyTransmitter;
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = ClockRouting::DigitalInput;
    return p;
}

BoardProfile rill() {
    BoardProfile p = brookFamily(BoardModel::Rill);
    p.displayName = "Orvik Rill";
    p.subsystem = 0x5B231412;
    p.configuration = configuration(2, 2, false, kRuns96k, 0);
    // Lines 0 speed, 4/5 codec data/clock, 6/7 codec selects.
    p.gpio = envy24Gpio(0xF1, 0xE0);
    p.clockRouting = ClockRouting::None;
    return p;
}

// Orvik Brook second revision and Varnock Kestrel: two codecs on protocol A2 (clock 1, data 3,
// selects 5 and 6) and the transceiver selected by line 4.
BoardProfile a2Board(BoardModel model, std::string_view name, std::uint32_t subsystem) {
    BoardProfile p{};
    p.model = model;
    p.displayName = name;
    p.controller = ControllerKind::Envy24;
    p.subsystem = subsystem;
    p.configuration = configuration(2, 2, false, kRuns96k, kDigitalIn | kDigitalOut);
    // Lines 0 speed, 1/3 clock/data, 4 transceiver select, 5/6 codec selects; 2 read-back.
    p.gpio = envy24Gpio(0x7B, 0x70);
    p.converters = {
        converter("codec 0", ConverterKind::CodecWithInputGain, ChipSelect::activeLow(gpioLine(5)), 1, 3),
        converter("codec 1", ConverterKind::CodecWithInputGain, ChipSelect::activeLow(gpioLine(6)), 1, 3),
    };
    p.transceiver = transceiverOn(ChipSelect::activeLow(gpioLine(4)));
    p.analogOutputs = throughPairs(2);
    p.analogInputs = throughPairs(2);
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = ClockRouting::Transceiver;
    return p;
}

BoardProfile mere() {
    BoardProfile p{};
    p.model = BoardModel::Mere;
    p.displayName = "Orvik Mere";
    p.controller = ControllerKind::Envy24;
    p.subsystem = 0x5B241412;
    p.configuration = configuration(1, 1, true, kRuns96k, kDigitalIn | kDigitalOut);
    // Lines 0 speed, 1/3 clock/data, 4 transceiver select, 5 codec select; 2 read-back.
    p.gpio = envy24Gpio(0x3B, 0x30);
    p.converters = {converter("codec", ConverterKind::CodecFixedInput,
                              ChipSelect::activeLow(gpioLine(5)), 1, 3)};
    p.transceiver = transceiverOn(ChipSelect::activeLow(gpioLine(4)));
    p.analogOutputs = throughPairs(1);
    p.analogInputs = throughPairs(1);
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = ClockRouting::Transceiver;
    return p;
}

// Orvik TDIF and Orvik Q-LINK: bus channels 1-8 on slots 0-7; a codec selected by expander
// bit 3 carries channels 9/10 to an analog pair (jacks 9 and 10), and its inputs replace the
// digital input on capture slots 8/9 while expander bit 7 (the channels 9/10 source) is high.
BoardProfile busBoard(bool qlink) {
    BoardProfile p{};
    p.model = qlink ? BoardModel::Qlink : BoardModel::Tdif;
    p.displayName = qlink ? "Orvik Q-LINK" : "Orvik TDIF";
    p.controller = ControllerKind::Envy24;
    p.subsystem = qlink ? 0x5B271412 : 0x5B251412;
    p.configuration = configuration(4, 4, false, kRuns96k, kDigitalIn | kDigitalOut);
    // Lines 0 expander clock, 1/3 clock/data, 4 expander latch, 5 clock select, 7 FPGA PROG
    // (high: not clearing); 2 read-back.
    p.gpio = envy24Gpio(0xBB, 0x80);
    p.expander = ExpanderPart{gpioLine(0), gpioLine(3), gpioLine(4)};
    p.fpga = FpgaPart{gpioLine(7), gpioLine(1), gpioLine(3)};
    p.converters = {converter("codec", ConverterKind::CodecFixedInput,
                              ChipSelect::activeLow(expanderBit(3)), 1, 3)};
    p.transceiver = transceiverOn(ChipSelect::activeLow(expanderBit(2)));
    p.analogOutputs = direct({0, 1, 2, 3, 4, 5, 6, 7});
    p.analogOutputs.push_back({8, 0, 0});
    p.analogOutputs.push_back({9, 0, 1});
    p.analogInputs = direct({0, 1, 2, 3, 4, 5, 6, 7});
    p.analogInputs.push_back({8, 0, 0, expanderBit(7)});
    p.analogInputs.push_back({9, 0, 1, expanderBit(7)});
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = qlink ? ClockRouting::Qlink : ClockRouting::Tdif;
    p.externalSources = {qlink ? ExternalSource::QlinkBus : ExternalSource::TdifBus};
    return p;
}

BoardProfile weir() {
    BoardProfile p{};
    p.model = BoardModel::Weir;
    p.displayName = "Orvik Weir";
    p.controller = ControllerKind::Envy24;
    p.subsystem = 0x5B281412;
    p.configuration = configuration(4, 1, false, kRuns96k, kDigitalIn | kDigitalOut);
    // Lines 1/3 clock/data, 4 transceiver select, 5 DAC select, 7 DAC control; 2 read-back.
    p.gpio = envy24Gpio(0xBA, 0x30);
    p.converters = {converter("dac", ConverterKind::EightChannelDac,
                              ChipSelect::activeLow(gpioLine(5)), 1, 3, kAltConverterAddress)};
    p.transceiver = transceiverOn(ChipSelect::activeLow(gpioLine(4)));
    for (unsigned slot = 0; slot < 8; ++slot) p.analogOutputs.push_back({slot, 0, slot});
    p.analogInputs = direct({0, 1});
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = ClockRouting::Transceiver;
    return p;
}

BoardProfile fell() {
    constexpr unsigned kSelectFieldShift = 4;
    constexpr unsigned kSelectFieldWidth = 3;
    constexpr unsigned kTransceiverSelect = 4;
    BoardProfile p{};
    p.model = BoardModel::Fell;
    p.displayName = "Orvik Fell";
    p.controller = ControllerKind::Envy24;
    p.subsystem = 0x5B2B1412;
    p.configuration = configuration(4, 4, true, kRuns96k, kDigitalIn | kDigitalOut);
    // Lines 1/3 clock/data, 4-6 select field (7 = nothing selected), 7 clock select; 2 read-back.
    p.gpio = envy24Gpio(0xFA, 0x70);
    static constexpr const char* kNames[] = {"codec 0", "codec 1", "codec 2", "codec 3"};
    for (unsigned chip = 0; chip < 4; ++chip) {
        p.converters.push_back(converter(
            kNames[chip], ConverterKind::CodecWithInputGain,
            ChipSelect::field(kSelectFieldShift, kSelectFieldWidth, chip), 1, 3));
    }
    p.transceiver = transceiverOn(
        ChipSelect::field(kSelectFieldShift, kSelectFieldWidth, kTransceiverSelect));
    p.analogOutputs = throughPairs(4);
    p.analogInputs = throughPairs(4);
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = ClockRouting::Fell;
    p.externalSources = {ExternalSource::WordClock};
    return p;
}

BoardProfile loch() {
    BoardProfile p{};
    p.model = BoardModel::Loch;
    p.displayName = "Orvik Loch";
    p.controller = ControllerKind::Envy24Ht;
    p.subsystem = 0x7E411412;
    p.configuration = configuration(1, 1, true, kRuns96k | kRuns192k, kDigitalIn | kDigitalOut);
    // Lines 1/3 clock/data, 4 DAC select (chip 2), 7 ADC select (chip 1), 5 and 8-11
    // converter mode lines, 22 converter release (low holds the DAC outputs muted).
    p.gpio = GpioSetup{0x400FBA, 0x000090, 0xBFF045};
    p.converters = {
        converter("adc (chip 1)", ConverterKind::StereoAdc, ChipSelect::activeLow(gpioLine(7)), 1,
                  3, kAltConverterAddress),
        converter("dac (chip 2)", ConverterKind::MultiChannelDac,
                  ChipSelect::activeLow(gpioLine(4)), 1, 3),
    };
    // The monitor: DAC channels 2-5 carry the two inputs toward each jack, 6-7 playback 9/10
    // or, with line 5 high, the digital input.
    p.analogOutputs = {
        {0, 1, 0, gpioLine(22), {{2, 0}, {3, 1}, {6, 8, gpioLine(5), 8}}},
        {1, 1, 1, gpioLine(22), {{4, 0}, {5, 1}, {7, 9, gpioLine(5), 9}}},
    };
    p.analogInputs = {{0, 0, 0}, {1, 0, 1}};
    p.digitalOutput = p.digitalInput = true;
    p.clockRouting = ClockRouting::DigitalInput;
    return p;
}

// Pellam Merlin and Ostrel Saker: eight fixed-gain channels each way, no GPIO chips, and one
// external clock (the Q-LINK bus).
BoardProfile busEight(BoardModel model, std::string_view name, std::uint32_t subsystem) {
    BoardProfile p{};
    p.model = model;
    p.displayName = name;
    p.controller = ControllerKind::Envy24;
    p.subsystem = subsystem;
    p.configuration = configuration(4, 4, false, kRuns96k, 0);
    p.gpio = envy24Gpio(0x00, 0x00);
    p.analogOutputs = direct({0, 1, 2, 3, 4, 5, 6, 7});
    p.analogInputs = direct({0, 1, 2, 3, 4, 5, 6, 7});
    p.clockRouting = ClockRouting::QlinkBusOnly;
    p.externalSources = {ExternalSource::QlinkBus};
    return p;
}

std::vector<BoardProfile> buildProfiles() {
    std::vector<BoardProfile> all = {
        tarn(false), tarn(true), ford(), brook(),
        a2Board(BoardModel::BrookR2, "Orvik Brook (second revision)", 0x5B221412),
        rill(), mere(), busBoard(false), busBoard(true), weir(), fell(), loch(),
        busEight(BoardModel::Merlin, "Pellam Merlin", 0x22101B9F),
        busEight(BoardModel::Saker, "Ostrel Saker", 0x22201B9F),
        a2Board(BoardModel::Kestrel, "Varnock Kestrel", 0x5B2C1412),
    };
    for (BoardProfile& p : all) p.eepromVersion = kEepromVersion;
    return all;
}

}  // namespace

std::string_view externalSourceName(ExternalSource source) {
    switch (source) {
        case ExternalSource::DigitalInput: return "digital input";
        case ExternalSource::WordClock: return "word clock";
        case ExternalSource::TdifBus: return "TDIF bus";
        case ExternalSource::QlinkBus: return "Q-LINK bus";
    }
    return "unknown";
}

bool hasMidiPorts(const BoardProfile& profile) { return (profile.configuration[0] & kMidiFitted) != 0; }

const BoardProfile& profileOf(BoardModel model) {
    static const std::vector<BoardProfile> profiles = buildProfiles();
    for (const BoardProfile& p : profiles) {
        if (p.model == model) return p;
    }
    throw std::invalid_argument("no profile for this board model");
}

std::vector<std::uint8_t> eepromImage(const BoardProfile& profile) {
    using namespace eeprom_layout;
    const bool ht = profile.controller == ControllerKind::Envy24Ht;
    std::vector<std::uint8_t> image(ht ? kHtImageSize : kEnvy24ImageSize, 0);
    for (unsigned i = 0; i < 4; ++i) {
        image[kSubsystem + i] = static_cast<std::uint8_t>(profile.subsystem >> (8 * i));
        image[kConfiguration + i] = profile.configuration[i];
    }
    image[kSize] = static_cast<std::uint8_t>(image.size());
    image[kVersion] = profile.eepromVersion;
    if (ht) {
        for (unsigned i = 0; i < 3; ++i) {
            image[kHtDirection + i] = static_cast<std::uint8_t>(profile.gpio.direction >> (8 * i));
            image[kHtWriteMask + i] = static_cast<std::uint8_t>(profile.gpio.writeMask >> (8 * i));
            image[kHtData + i] = static_cast<std::uint8_t>(profile.gpio.data >> (8 * i));
        }
    } else {
        image[kEnvy24WriteMask] = static_cast<std::uint8_t>(profile.gpio.writeMask);
        image[kEnvy24Data] = static_cast<std::uint8_t>(profile.gpio.data);
        image[kEnvy24Direction] = static_cast<std::uint8_t>(profile.gpio.direction);
    }
    return image;
}

}  // namespace sim::boards
