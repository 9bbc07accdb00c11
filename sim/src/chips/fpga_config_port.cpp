/*
 * Receives an FPGA configuration file bit by bit and decides whether the part would come up
 * configured. Bits become bytes, the bytes walk through the header stages, and the data section is
 * cut into 32-bit words that are read as packets of register writes. The first failure stops all
 * parsing and is kept until a long enough PROG pulse restarts the port. Success is declared only
 * at the end of the data, once the closing checks pass.
 */
#include "sim/chips/fpga_config_port.h"

namespace sim::chips {

using xilinx::ConfigCommand;
using xilinx::ConfigRegister;

namespace {
constexpr std::size_t kFieldLengthBytes = 2;
constexpr std::size_t kDataLengthBytes = 4;
constexpr char kLastTextField = static_cast<char>(xilinx::FieldKey::Time);
}  // namespace

FpgaConfigPort::FpgaConfigPort(Wiring wiring)
    : wiring_(wiring), input_(wiring.clock, wiring.data, kSetupTime) {}

void FpgaConfigPort::onSignals(const SignalChange& change) {
    if (change.fell(wiring_.program)) {
        programLow_ = true;
        programFellAt_ = change.time;
    } else if (change.rose(wiring_.program) && programLow_) {
        programLow_ = false;
        // A pulse shorter than the minimum leaves the state as it was, and reception carries on
        // from the same bit.
        if (change.time - programFellAt_ >= kMinimumProgramPulse) restart();
    }
    // Sampled before the early return, so the input also follows the lines while PROG is low.
    const std::optional<bool> bit = input_.sample(change);
    if (!bit || programLow_) return;  // held in clear while PROG is low
    if (configured_) {
        ++clocksAfterConfiguration_;
        return;
    }
    // Most significant bit first. Eight shifts push out the previous byte, so nothing has to be
    // cleared between bytes.
    byte_ = static_cast<std::uint8_t>(byte_ << 1 | (*bit ? 1u : 0u));
    if (++bitCount_ == 8) {
        bitCount_ = 0;
        ++bytesReceived_;
        // After a failure bytes are still counted but no longer parsed.
        if (failure_.empty()) byteReceived(byte_);
    }
}

// A restart clears everything but the restart count and the timing of the data line.
void FpgaConfigPort::restart() {
    const std::uint64_t restarts = restarts_ + 1;
    const Wiring wiring = wiring_;
    // Saved before the assignment below overwrites the whole object. A fresh input would have lost
    // the data line timing that the setup check depends on.
    const ClockedInput input = input_;
    *this = FpgaConfigPort(wiring);
    input_ = input;
    restarts_ = restarts;
}

// A non-empty failure_ is itself the failed flag, so the reason must never be an empty string.
void FpgaConfigPort::fail(std::string reason) {
    failure_ = std::move(reason);
    stage_ = Stage::Done;
}

void FpgaConfigPort::byteReceived(std::uint8_t byte) {
    switch (stage_) {
        case Stage::Preamble:
            if (byte != xilinx::kFilePreamble[stageBytes_]) {
                fail("not a .bit file: preamble byte " + std::to_string(stageBytes_) + " is wrong");
                return;
            }
            if (++stageBytes_ == xilinx::kFilePreamble.size()) stage_ = Stage::FieldKey;
            return;
        case Stage::FieldKey:
            fieldKey_ = static_cast<char>(byte);
            // Both are shared by the two length stages and have to start from zero for each field.
            stageBytes_ = 0;
            stageValue_ = 0;
            // Tested first, so that the data key after the last text field leads to the four-byte
            // length. Before that point a data key is refused as out of order.
            if (fieldKey_ == static_cast<char>(xilinx::FieldKey::ConfigData) &&
                expectedKey_ > kLastTextField) {
                stage_ = Stage::DataLength;
            } else if (fieldKey_ == expectedKey_) {
                stage_ = Stage::FieldLength;
            } else {
                fail(std::string("header field '") + expectedKey_ + "' expected");
            }
            return;
        case Stage::FieldLength:
            // Lengths arrive high byte first: 0x01 then 0x02 makes 258.
            stageValue_ = stageValue_ << 8 | byte;
            if (++stageBytes_ == kFieldLengthBytes) {
                // An empty field must stop here: the text stage compares sizes only after adding a
                // byte, so it would never match a length of zero.
                if (stageValue_ == 0) {
                    fail(std::string("header field '") + fieldKey_ + "' is empty");
                    return;
                }
                fieldText_.clear();
                stage_ = Stage::FieldText;
            }
            return;
        case Stage::FieldText:
            fieldText_.push_back(static_cast<char>(byte));
            // The length includes the terminating zero byte, which fieldComplete() checks and
            // removes.
            if (fieldText_.size() == stageValue_) fieldComplete();
            return;
        case Stage::DataLength:
            stageValue_ = stageValue_ << 8 | byte;
            if (++stageBytes_ == kDataLengthBytes) {
                header_.dataLength = stageValue_;
                if (stageValue_ != xilinx::kBoardConfigDataBytes) {
                    fail("configuration data of " + std::to_string(stageValue_) +
                         " bytes does not fit the part");
                    return;
                }
                stage_ = Stage::Data;
                stageBytes_ = 0;
            }
            return;
        case Stage::Data:
            word_ = word_ << 8 | byte;
            ++dataBytes_;
            if (dataBytes_ % 4 == 0) wordReceived(word_);
            // The last word may just have failed; finishing regardless could replace its reason or
            // mark the part configured.
            if (failure_.empty() && dataBytes_ == header_.dataLength) finishData();
            return;
        case Stage::Done: return;
    }
}

void FpgaConfigPort::fieldComplete() {
    if (fieldText_.back() != '\0') {
        fail(std::string("header field '") + fieldKey_ + "' is not terminated");
        return;
    }
    fieldText_.pop_back();
    switch (static_cast<xilinx::FieldKey>(fieldKey_)) {
        case xilinx::FieldKey::DesignName: header_.design = fieldText_; break;
        case xilinx::FieldKey::PartName:
            header_.part = fieldText_;
            // The name is stored before the comparison, so the header still shows it after a
            // mismatch.
            if (fieldText_ != xilinx::kBoardPartName) {
                fail("bitstream for part '" + fieldText_ + "', this is a " +
                     std::string(xilinx::kBoardPartName));
                return;
            }
            break;
        case xilinx::FieldKey::Date: header_.date = fieldText_; break;
        default: header_.time = fieldText_; break;
    }
    ++expectedKey_;  // the text fields come in key order
    stage_ = Stage::FieldKey;
}

void FpgaConfigPort::wordReceived(std::uint32_t word) {
    using namespace xilinx;
    // Words up to and including the sync word are dropped. Only whole words counted from the start
    // of the data are compared, so a sync word at byte offset 6 would not be found.
    if (!synced_) {
        synced_ = word == kSyncWord;
        return;
    }
    // Payload has to be handled before any header decoding, since a data word may look like a
    // header.
    if (packetWordsLeft_ > 0) {
        --packetWordsLeft_;
        registerWord(word);
        return;
    }
    const std::uint32_t type = word >> kHeaderTypeShift;
    const std::uint32_t opcode = (word >> kOpcodeShift) & 0x3u;
    if (expectType2_) {
        expectType2_ = false;
        if (type != kPacketType2 || opcode != kOpcodeWrite) {
            fail("type 1 packet of no words not followed by a type 2 write");
            return;
        }
        // A type 2 header supplies only a count; the register is still the one named by the type 1
        // header before it.
        packetWordsLeft_ = word & kType2CountMask;
        return;
    }
    if (type != kPacketType1) {
        fail("packet of type " + std::to_string(type) + " where a type 1 header belongs");
        return;
    }
    if (opcode == kOpcodeNoop) return;
    if (opcode != kOpcodeWrite) {
        fail("read packet in a configuration stream");
        return;
    }
    packetRegister_ = static_cast<ConfigRegister>((word >> kRegisterShift) & kRegisterMask);
    packetWordsLeft_ = word & kType1CountMask;
    // A write of zero words announces that the real count follows in a type 2 packet.
    expectType2_ = packetWordsLeft_ == 0;
}

void FpgaConfigPort::registerWord(std::uint32_t word) {
    // Always set here, because a payload count is only ever loaded after a type 1 header has named
    // a register.
    const ConfigRegister reg = *packetRegister_;
    // Returns before the word is added, so the checksum does not include itself.
    if (reg == ConfigRegister::Crc) {
        if ((word & 0xFFFFu) != crc_.value()) fail("CRC check failed");
        return;
    }
    crc_.add(reg, word);
    switch (reg) {
        // The register holds the length less one: a value of 11 means frames of 12 words.
        case ConfigRegister::FrameLength: frameWords_ = word + 1; break;
        case ConfigRegister::FrameDataIn:
            if (frameWords_ == 0 || !writeConfigIssued_) {
                fail("frame data before the frame length and the write-configuration command");
                return;
            }
            ++frameDataWords_;
            break;
        case ConfigRegister::Command:
            // The command word was added above, so the reset wipes it from the sum as well.
            if (word == static_cast<std::uint32_t>(ConfigCommand::ResetCrc)) crc_.reset();
            if (word == static_cast<std::uint32_t>(ConfigCommand::WriteConfig)) writeConfigIssued_ = true;
            if (word == static_cast<std::uint32_t>(ConfigCommand::Start)) startIssued_ = true;
            break;
        default: break;
    }
}

void FpgaConfigPort::finishData() {
    stage_ = Stage::Done;
    if (!synced_) return fail("no sync word in the configuration data");
    if (packetWordsLeft_ > 0 || expectType2_) return fail("configuration data ends inside a packet");
    // The zero test comes first, so no remainder is taken when no frame data, and perhaps no frame
    // length, has arrived.
    if (frameDataWords_ == 0 || frameDataWords_ % frameWords_ != 0)
        return fail("frame data is not a whole number of frames");
    if (!startIssued_) return fail("no start-up command");
    // From here on onSignals() only counts clocks, until a restart.
    configured_ = true;
}

}  // namespace sim::chips
