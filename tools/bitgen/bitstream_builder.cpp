#include "bitstream_builder.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace bitgen {
namespace {

using namespace sim::xilinx;

// A 32-bit Galois LFSR (x^32 + x^22 + x^2 + x + 1): the stand-in for the logic of a column, so
// that every column and every design carries its own, reproducible contents.
class Lfsr {
public:
    explicit Lfsr(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        for (int i = 0; i < 32; ++i) {
            const bool out = state_ & 1u;
            state_ >>= 1;
            if (out) state_ ^= kTaps;
        }
        return state_;
    }

private:
    static constexpr std::uint32_t kTaps = 0x80200003u;
    std::uint32_t state_;
};

class ConfigWriter {
public:
    void word(std::uint32_t value) { words_.push_back(value); }

    void writeRegister(ConfigRegister reg, const std::vector<std::uint32_t>& values) {
        if (values.size() <= kType1CountMask) {
            word(type1Write(reg, static_cast<std::uint32_t>(values.size())));
        } else {
            word(type1Write(reg, 0));
            word(type2Write(static_cast<std::uint32_t>(values.size())));
        }
        for (std::uint32_t value : values) {
            word(value);
            if (reg != ConfigRegister::Crc) crc_.add(reg, value);
        }
        if (reg == ConfigRegister::Command &&
            values.back() == static_cast<std::uint32_t>(ConfigCommand::ResetCrc)) {
            crc_.reset();
        }
        if (reg == ConfigRegister::FrameLength) frameWords_ = values.back() + 1;
    }

    std::uint16_t crc() const { return crc_.value(); }
    std::optional<std::uint32_t> frameWords() const { return frameWords_; }
    const std::vector<std::uint32_t>& words() const { return words_; }

private:
    std::vector<std::uint32_t> words_;
    ConfigCrc crc_;
    std::optional<std::uint32_t> frameWords_;
};

std::vector<std::uint32_t> frameWords(const FrameBlock& block, std::uint32_t wordsPerFrame) {
    std::vector<std::uint32_t> words;
    for (const FrameColumn& column : block.columns) {
        Lfsr lfsr(column.pattern.value);
        const std::uint64_t count = std::uint64_t{column.frames} * column.repeat * wordsPerFrame;
        for (std::uint64_t i = 0; i < count; ++i) {
            switch (column.pattern.kind) {
                case FramePattern::Kind::Zero: words.push_back(0); break;
                case FramePattern::Kind::Fill: words.push_back(column.pattern.value); break;
                case FramePattern::Kind::Lfsr: words.push_back(lfsr.next()); break;
            }
        }
    }
    return words;
}

template <class... Handlers>
struct Overloaded : Handlers... { using Handlers::operator()...; };

void appendField(std::vector<std::uint8_t>& out, FieldKey key, const std::string& text) {
    const std::size_t length = text.size() + 1;  // the NUL counts
    if (length > 0xFFFF) throw std::runtime_error("header field too long: " + text);
    out.push_back(static_cast<std::uint8_t>(key));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> buildConfigData(const FpgaDescription& description) {
    ConfigWriter writer;
    for (const Step& step : description.steps) {
        std::visit(Overloaded{
            [&](const DummyWords& s) { for (std::uint32_t i = 0; i < s.count; ++i) writer.word(kDummyWord); },
            [&](const SyncWord&) { writer.word(kSyncWord); },
            [&](const NoopWords& s) { for (std::uint32_t i = 0; i < s.count; ++i) writer.word(kNoopWord); },
            [&](const RegisterWrite& s) { writer.writeRegister(s.reg, {s.value}); },
            [&](const CommandWrite& s) {
                writer.writeRegister(ConfigRegister::Command, {static_cast<std::uint32_t>(s.command)});
            },
            [&](const CrcCheck&) { writer.writeRegister(ConfigRegister::Crc, {writer.crc()}); },
            [&](const FrameBlock& s) {
                if (!writer.frameWords())
                    throw std::runtime_error("a frame block needs FLR written before it");
                writer.writeRegister(ConfigRegister::FrameDataIn, frameWords(s, *writer.frameWords()));
            },
        }, step);
    }
    const std::uint64_t bytes = std::uint64_t{writer.words().size()} * 4;
    if (bytes != description.dataLength) {
        throw std::runtime_error("the configuration data comes to " + std::to_string(bytes) +
                                 " bytes, the description declares " +
                                 std::to_string(description.dataLength));
    }
    std::vector<std::uint8_t> data;
    data.reserve(bytes);
    for (std::uint32_t word : writer.words()) {
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return data;
}

std::vector<std::uint8_t> buildBitFile(const FpgaDescription& description) {
    const std::vector<std::uint8_t> data = buildConfigData(description);
    std::vector<std::uint8_t> file(kFilePreamble.begin(), kFilePreamble.end());
    appendField(file, FieldKey::DesignName, description.design);
    appendField(file, FieldKey::PartName, description.part);
    appendField(file, FieldKey::Date, description.date);
    appendField(file, FieldKey::Time, description.time);
    file.push_back(static_cast<std::uint8_t>(FieldKey::ConfigData));
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

}  // namespace bitgen
