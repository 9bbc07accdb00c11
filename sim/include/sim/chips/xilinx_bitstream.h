#pragma once
// The published Xilinx bitstream file (.bit) and the configuration packets of the Virtex/
// Spartan-II family, as far as the boards' FPGA and the image generator need them.
//
// A .bit file is a fixed 13-byte preamble followed by tagged fields: 'a' design name, 'b' part
// name, 'c' date, 'd' time (each a 16-bit big-endian length that counts the terminating NUL,
// then the text), and 'e' the configuration data (a 32-bit big-endian length, then the bytes).
// The configuration data is a stream of 32-bit big-endian words: dummy words, the sync word,
// then type 1 and type 2 packets that write the configuration registers.
//
// Shared by the FPGA model (which checks a stream against this format) and the image generator
// (which writes it), so both read the layout from one place.

#include <array>
#include <cstdint>
#include <string_view>

namespace sim::xilinx {

inline constexpr std::array<std::uint8_t, 13> kFilePreamble = {
    0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};

enum class FieldKey : std::uint8_t {
    DesignName = 'a',
    PartName = 'b',
    Date = 'c',
    Time = 'd',
    ConfigData = 'e',
};

// The part the boards carry: a Spartan-II XC2S50 in the TQ144 package.
inline constexpr std::string_view kBoardPartName = "2s50tq144";
// Configuration data of that part, in bytes.
inline constexpr std::uint32_t kBoardConfigDataBytes = 69900;

inline constexpr std::uint32_t kDummyWord = 0xFFFFFFFFu;
inline constexpr std::uint32_t kSyncWord = 0xAA995566u;

// Packet headers.
inline constexpr unsigned kHeaderTypeShift = 29;
inline constexpr unsigned kOpcodeShift = 27;
inline constexpr unsigned kRegisterShift = 13;
inline constexpr std::uint32_t kRegisterMask = 0x3FFFu;
inline constexpr std::uint32_t kType1CountMask = 0x7FFu;
inline constexpr std::uint32_t kType2CountMask = 0x7FFFFFFu;
inline constexpr std::uint32_t kPacketType1 = 1;
inline constexpr std::uint32_t kPacketType2 = 2;
inline constexpr std::uint32_t kOpcodeNoop = 0;
inline constexpr std::uint32_t kOpcodeRead = 1;
inline constexpr std::uint32_t kOpcodeWrite = 2;

inline constexpr std::uint32_t kNoopWord = kPacketType1 << kHeaderTypeShift;

enum class ConfigRegister : std::uint32_t {
    Crc = 0,
    FrameAddress = 1,   // FAR
    FrameDataIn = 2,    // FDRI
    FrameDataOut = 3,   // FDRO
    Command = 4,        // CMD
    Control = 5,        // CTL
    Mask = 6,
    Status = 7,
    LegacyOutput = 8,   // LOUT
    Options = 9,        // COR
    FrameLength = 11,   // FLR: words per frame, minus one
};

enum class ConfigCommand : std::uint32_t {
    WriteConfig = 1,    // WCFG
    LastFrame = 3,      // LFRM
    ReadConfig = 4,     // RCFG
    Start = 5,          // START
    ReadCapture = 6,    // RCAP
    ResetCrc = 7,       // RCRC
    AssertGlobalHigh = 8,
    Switch = 9,
};

constexpr std::uint32_t type1Write(ConfigRegister reg, std::uint32_t wordCount) {
    return kPacketType1 << kHeaderTypeShift | kOpcodeWrite << kOpcodeShift |
           static_cast<std::uint32_t>(reg) << kRegisterShift | (wordCount & kType1CountMask);
}
constexpr std::uint32_t type2Write(std::uint32_t wordCount) {
    return kPacketType2 << kHeaderTypeShift | kOpcodeWrite << kOpcodeShift |
           (wordCount & kType2CountMask);
}

// The running check value of the configuration logic: CRC-16 (x^16 + x^15 + x^2 + 1) over every
// word written to a register other than the CRC register, followed by the register's 4-bit
// address, least significant bit first. The ResetCrc command clears it; a write to the CRC
// register compares.
class ConfigCrc {
public:
    void reset() { value_ = 0; }
    void add(ConfigRegister reg, std::uint32_t word) {
        const std::uint64_t bits =
            word | (std::uint64_t{static_cast<std::uint32_t>(reg) & 0xFu} << 32);
        for (unsigned i = 0; i < 36; ++i) {
            const bool feedback = ((value_ >> 15) & 1u) != ((bits >> i) & 1u);
            value_ = static_cast<std::uint16_t>(value_ << 1);
            if (feedback) value_ ^= kPolynomial;
        }
    }
    std::uint16_t value() const { return value_; }

private:
    static constexpr std::uint16_t kPolynomial = 0x8005;
    std::uint16_t value_ = 0;
};

}  // namespace sim::xilinx
