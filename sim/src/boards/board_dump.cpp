/*
 * Takes a snapshot of a board as one JSON object, by reading its probes, jacks and recordings in
 * turn. Parts a board may lack are shown in two ways: the transceiver entry is written in every
 * case with a present flag, while expander, fpga, legacyTransmitter and midi appear only when the
 * board has them. Unknown rates and an unselected clock source become null, so their keys remain.
 */
#include "sim/boards/board_dump.h"

namespace sim::boards {
namespace {

template <typename Bytes>
nlohmann::json byteArray(const Bytes& bytes) {
    nlohmann::json out = nlohmann::json::array();
    // The cast makes each element a plain number whatever the byte type, so 0xA0 is written as
    // 160.
    for (auto byte : bytes) out.push_back(static_cast<unsigned>(byte));
    return out;
}

// Null keeps an absent rate distinct from a rate of 0.
nlohmann::json optionalRate(const std::optional<std::uint32_t>& rate) {
    return rate ? nlohmann::json(*rate) : nlohmann::json(nullptr);
}

nlohmann::json recordingsOf(Board& board) {
    nlohmann::json out = nlohmann::json::object();
    auto add = [&](const std::string& name, OutputJack jack) {
        // A jack with no recording, or one without samples, gets no key at all. Only the sample
        // count is written, not the samples.
        if (auto recording = board.recording(jack); recording && !recording->samples.empty()) {
            out[name] = {{"firstFrame", recording->firstFrame},
                         {"sampleRate", recording->sampleRate},
                         {"samples", recording->samples.size()}};
        }
    };
    // Keys count from 1 but jacks from 0, so OutputJack::analog(0) is reported as analog1.
    for (unsigned n = 0; n < board.profile().analogOutputs.size(); ++n) {
        add("analog" + std::to_string(n + 1), OutputJack::analog(n));
    }
    if (board.profile().digitalOutput) {
        add("digitalLeft", OutputJack::digital(0));
        add("digitalRight", OutputJack::digital(1));
    }
    return out;
}

// What the MIDI jacks carried: bytes still to arrive at the input, receiver overruns, and every
// byte that left the output as [time in ns, byte].
nlohmann::json midiOf(Board& board) {
    // Starting from array() gives [] rather than null when no byte was sent. It also makes
    // push_back append each braced pair as a two-element array.
    nlohmann::json out = nlohmann::json::array();
    for (const TimedMidiByte& b : board.midiOutput()->recorded()) out.push_back({b.time, b.byte});
    return {{"inputDelivered", board.midiInput()->delivered()},
            {"inputPending", board.midiInput()->pending()},
            {"receiveOverruns", board.controller().midiReceiveOverruns()},
            {"output", std::move(out)},
            {"outputDropped", board.midiOutput()->dropped()}};
}

}  // namespace

nlohmann::json dumpBoard(Board& board) {
    nlohmann::json out;
    out["model"] = std::string(commandLineName(board.model()));
    out["name"] = std::string(board.profile().displayName);

    const GpioProbe gpio = board.gpio();
    out["gpio"] = {{"lines", gpio.lineCount}, {"value", gpio.value},
                   {"direction", gpio.direction}, {"writeMask", gpio.writeMask}};
    out["eeprom"] = byteArray(board.eepromBytes());

    // Made an array up front so that a board without converters yields [] instead of null.
    nlohmann::json converters = nlohmann::json::array();
    for (const ConverterProbe& c : board.converters()) {
        converters.push_back({{"name", c.name}, {"registers", byteArray(c.registers)},
                              {"wordsAccepted", c.wordsAccepted},
                              {"malformedWords", c.malformedWords}});
    }
    out["converters"] = converters;

    const TransceiverProbe t = board.transceiver();
    out["transceiver"] = {{"present", t.present}};
    // The remaining transceiver fields are added only for a fitted chip; otherwise the entry holds
    // just present set to false.
    if (t.present) {
        out["transceiver"]["registers"] = byteArray(t.registers);
        out["transceiver"]["channelStatus"] = byteArray(t.channelStatus);
        out["transceiver"]["locked"] = t.locked;
        out["transceiver"]["receivedRate"] = optionalRate(t.receivedRate);
    }
    if (auto e = board.expander()) {
        out["expander"] = {{"outputs", e->outputs}, {"latchCount", e->latchCount}};
    }
    if (auto f = board.fpga()) {
        out["fpga"] = {{"configured", f->configured}, {"bytesReceived", f->bytesReceived},
                       {"failure", f->failure}, {"design", f->header.design},
                       {"restarts", f->restarts}};
    }
    if (auto word = board.legacyTransmitterWord()) out["legacyTransmitter"] = *word;

    const ExternalClockProbe clocks = board.externalClock();
    nlohmann::json sources = nlohmann::json::array();
    for (const auto& s : clocks.sources) {
        sources.push_back({{"source", std::string(externalSourceName(s.source))},
                           {"rate", optionalRate(s.rate)}});
    }
    out["externalClock"] = {
        {"sources", sources},
        {"selected", clocks.selected ? nlohmann::json(std::string(externalSourceName(*clocks.selected)))
                                     : nlohmann::json(nullptr)},
        {"routedRate", optionalRate(clocks.routedRate)}};
    out["recordings"] = recordingsOf(board);
    // midiOf dereferences the output jack without checking it, so this test must come first.
    if (board.midiOutput() != nullptr) out["midi"] = midiOf(board);
    return out;
}

}  // namespace sim::boards
