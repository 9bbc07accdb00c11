// Fuzzes the Standard MIDI File check and libsmf behind it: any bytes must be refused with a
// reason, or read into bytes in time order; the check and libsmf must agree on every file (a
// file the check passes and libsmf cannot read means the check misses something libsmf needs).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "sim/smf_check.h"
#include "sim/smf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::string check = sim::checkStandardMidiFile(bytes);
    const sim::MidiSourceResult read = sim::readStandardMidiFile(bytes);
    regfuzz::require(check.empty() == read.ok(), "the check says '" + check + "', the reader '" + read.error + "'");
    if (!read.ok()) {
        regfuzz::require(read.bytes.empty(), "bytes with an error");
        return 0;
    }
    for (std::size_t i = 1; i < read.bytes.size(); ++i) {
        regfuzz::require(read.bytes[i].time >= read.bytes[i - 1].time, "a byte earlier than the one before");
    }
    return 0;
}
