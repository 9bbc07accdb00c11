#pragma once
// The text description of one FPGA image (a `.fpga` file) and its parser.
//
// A description names the header fields of the .bit file and lists, in order, what the
// configuration data carries: dummy words, the sync word, register writes, commands, blocks of
// configuration frames (each column a count of frames with a fill pattern), CRC checks and
// trailing no-operation words. See driver/firmware/*.fpga for the grammar in use.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sim/chips/xilinx_bitstream.h"

namespace bitgen {

// How the words of a column's frames are produced.
struct FramePattern {
    enum class Kind { Zero, Fill, Lfsr } kind = Kind::Zero;
    std::uint32_t value = 0;  // the fill word, or the LFSR seed
};

struct FrameColumn {
    std::string label;
    std::uint32_t frames = 0;   // frames per column
    std::uint32_t repeat = 1;   // identical columns side by side (an LFSR runs on across them)
    FramePattern pattern;
};

struct DummyWords { std::uint32_t count = 1; };
struct SyncWord {};
struct RegisterWrite { sim::xilinx::ConfigRegister reg; std::uint32_t value; };
struct CommandWrite { sim::xilinx::ConfigCommand command; };
struct FrameBlock { std::vector<FrameColumn> columns; };
struct CrcCheck {};
struct NoopWords { std::uint32_t count = 1; };

using Step = std::variant<DummyWords, SyncWord, RegisterWrite, CommandWrite, FrameBlock, CrcCheck,
                          NoopWords>;

struct FpgaDescription {
    std::string design;
    std::string part;
    std::string date;
    std::string time;
    std::uint32_t dataLength = 0;  // bytes the configuration data must come to
    std::vector<Step> steps;
};

// Throws std::runtime_error naming `sourceName` and the line on any error.
FpgaDescription parseDescription(const std::string& text, const std::string& sourceName);

}  // namespace bitgen
