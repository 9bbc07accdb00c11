#pragma once
// The FPGA of Orvik TDIF and Orvik Q-LINK (a Spartan-II XC2S50) seen through its slave-serial
// configuration port: PROG (restart), CCLK (clock) and DIN (data), most significant bit first.
//
// A low pulse on PROG of at least kMinimumProgramPulse clears the device and restarts
// configuration when PROG rises again; a shorter pulse is a glitch and is ignored. From then on
// every eight rising CCLK edges make one byte, and the bytes must form a complete .bit file:
// the preamble, the design, part, date and time fields in this order, and the configuration
// data field. The device configures only if the part name is that of the board's part, the data
// length is the part's configuration length, and the data, received in full, syncs on the sync
// word and carries well-formed packets: a frame length before any frame data, frame data in
// whole frames after the write-configuration command, matching CRC checks, and the start-up
// command. Anything else leaves it unconfigured with the reason kept for the probe. Once
// configured it ignores CCLK (the start-up clocks the driver sends afterwards are counted).
//
// The model checks the stream against the format; it does not look at what the frames contain.
// At power-on it waits for a stream, as the real part does after its power-on clear.
//
// Threading: none of its own; the board serialises signal changes and probes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/chips/board_signals.h"
#include "sim/chips/clocked_input.h"
#include "sim/chips/xilinx_bitstream.h"

namespace sim::chips {

class FpgaConfigPort : public SignalListener {
public:
    static constexpr Nanos kMinimumProgramPulse = 300;
    static constexpr Nanos kSetupTime = 5;

    struct Wiring {
        Signal program;
        Signal clock;
        Signal data;
    };

    struct Header {
        std::string design;
        std::string part;
        std::string date;
        std::string time;
        std::uint32_t dataLength = 0;
    };

    explicit FpgaConfigPort(Wiring wiring);

    void onSignals(const SignalChange& change) override;

    // Probes.
    bool configured() const { return configured_; }
    // Whole bytes shifted in since the last restart, up to the end of configuration.
    std::uint64_t bytesReceived() const { return bytesReceived_; }
    // Why the last stream was refused; empty while none was.
    const std::string& failure() const { return failure_; }
    const Header& header() const { return header_; }
    std::uint64_t restarts() const { return restarts_; }
    std::uint64_t clocksAfterConfiguration() const { return clocksAfterConfiguration_; }
    std::uint64_t setupViolations() const { return input_.setupViolations(); }

private:
    enum class Stage { Preamble, FieldKey, FieldLength, FieldText, DataLength, Data, Done };

    void restart();
    void byteReceived(std::uint8_t byte);
    void fieldComplete();
    void wordReceived(std::uint32_t word);
    void registerWord(std::uint32_t word);
    void finishData();
    void fail(std::string reason);

    Wiring wiring_;
    ClockedInput input_;
    Nanos programFellAt_ = 0;
    bool programLow_ = false;

    bool configured_ = false;
    std::string failure_;
    std::uint64_t bytesReceived_ = 0;
    std::uint64_t restarts_ = 0;
    std::uint64_t clocksAfterConfiguration_ = 0;
    unsigned bitCount_ = 0;
    std::uint8_t byte_ = 0;

    // File level.
    Stage stage_ = Stage::Preamble;
    std::size_t stageBytes_ = 0;
    std::uint32_t stageValue_ = 0;
    char fieldKey_ = 0;
    std::string fieldText_;
    char expectedKey_ = static_cast<char>(xilinx::FieldKey::DesignName);
    Header header_;
    std::uint32_t dataBytes_ = 0;

    // Configuration data level.
    std::uint32_t word_ = 0;
    bool synced_ = false;
    std::uint32_t packetWordsLeft_ = 0;
    std::optional<xilinx::ConfigRegister> packetRegister_;
    bool expectType2_ = false;
    xilinx::ConfigCrc crc_;
    std::uint32_t frameWords_ = 0;
    bool writeConfigIssued_ = false;
    bool startIssued_ = false;
    std::uint64_t frameDataWords_ = 0;
};

}  // namespace sim::chips
