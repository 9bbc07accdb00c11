#include "fpga_description.h"

#include <charconv>
#include <map>
#include <sstream>
#include <stdexcept>

namespace bitgen {
namespace {

using sim::xilinx::ConfigCommand;
using sim::xilinx::ConfigRegister;

const std::map<std::string, ConfigRegister> kRegisterNames = {
    {"CRC", ConfigRegister::Crc},     {"FAR", ConfigRegister::FrameAddress},
    {"CMD", ConfigRegister::Command}, {"CTL", ConfigRegister::Control},
    {"MASK", ConfigRegister::Mask},   {"LOUT", ConfigRegister::LegacyOutput},
    {"COR", ConfigRegister::Options}, {"FLR", ConfigRegister::FrameLength},
};

const std::map<std::string, ConfigCommand> kCommandNames = {
    {"WCFG", ConfigCommand::WriteConfig},  {"LFRM", ConfigCommand::LastFrame},
    {"RCFG", ConfigCommand::ReadConfig},   {"START", ConfigCommand::Start},
    {"RCAP", ConfigCommand::ReadCapture},  {"RCRC", ConfigCommand::ResetCrc},
    {"AGHIGH", ConfigCommand::AssertGlobalHigh}, {"SWITCH", ConfigCommand::Switch},
};

class LineReader {
public:
    LineReader(const std::string& source, unsigned line, std::vector<std::string> words)
        : source_(source), line_(line), words_(std::move(words)) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(source_ + ":" + std::to_string(line_) + ": " + what);
    }
    std::size_t size() const { return words_.size(); }
    const std::string& word(std::size_t i) const {
        if (i >= words_.size()) fail("missing argument after '" + words_.back() + "'");
        return words_[i];
    }
    void expectCount(std::size_t count) const {
        if (words_.size() != count)
            fail("'" + words_[0] + "' takes " + std::to_string(count - 1) + " argument(s)");
    }
    std::uint32_t number(std::size_t i) const {
        const std::string& text = word(i);
        int base = 10;
        std::size_t start = 0;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            start = 2;
        }
        std::uint32_t value = 0;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data() + start, end, value, base);
        if (ec != std::errc{} || ptr != end) fail("'" + text + "' is not a 32-bit number");
        return value;
    }
    // "key=value" arguments.
    std::uint32_t keyedNumber(std::size_t i, const std::string& key) const {
        const std::string& text = word(i);
        if (text.rfind(key + "=", 0) != 0) fail("expected " + key + "=N, found '" + text + "'");
        LineReader inner(source_, line_, {key, text.substr(key.size() + 1)});
        return inner.number(1);
    }
    bool hasKey(std::size_t i, const std::string& key) const {
        return i < words_.size() && words_[i].rfind(key + "=", 0) == 0;
    }

private:
    const std::string& source_;
    unsigned line_;
    std::vector<std::string> words_;
};

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

FramePattern parsePattern(const LineReader& reader, std::size_t at) {
    const std::string& kind = reader.word(at);
    if (kind == "zero") {
        reader.expectCount(at + 1);
        return {FramePattern::Kind::Zero, 0};
    }
    if (kind == "fill" || kind == "lfsr") {
        reader.expectCount(at + 2);
        const std::uint32_t value = reader.number(at + 1);
        if (kind == "lfsr" && value == 0) reader.fail("an LFSR seed must not be 0");
        return {kind == "fill" ? FramePattern::Kind::Fill : FramePattern::Kind::Lfsr, value};
    }
    reader.fail("unknown frame pattern '" + kind + "' (zero, fill, lfsr)");
}

}  // namespace

FpgaDescription parseDescription(const std::string& text, const std::string& sourceName) {
    FpgaDescription description;
    std::istringstream in(text);
    std::string line;
    unsigned lineNumber = 0;
    FrameBlock* openBlock = nullptr;
    unsigned openBlockLine = 0;

    while (std::getline(in, line)) {
        ++lineNumber;
        std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        const LineReader reader(sourceName, lineNumber, words);
        const std::string& keyword = words[0];

        if (openBlock != nullptr) {
            if (keyword == "end") {
                reader.expectCount(1);
                if (openBlock->columns.empty()) reader.fail("a frame block needs a column");
                openBlock = nullptr;
            } else if (keyword == "column") {
                FrameColumn column;
                column.label = reader.word(1);
                column.frames = reader.keyedNumber(2, "frames");
                std::size_t next = 3;
                if (reader.hasKey(next, "repeat")) column.repeat = reader.keyedNumber(next++, "repeat");
                if (column.frames == 0 || column.repeat == 0) reader.fail("empty column");
                column.pattern = parsePattern(reader, next);
                openBlock->columns.push_back(column);
            } else {
                reader.fail("expected 'column' or 'end' inside a frame block");
            }
            continue;
        }

        if (keyword == "design" || keyword == "part" || keyword == "date" || keyword == "time") {
            reader.expectCount(2);
            std::string& field = keyword == "design" ? description.design
                                 : keyword == "part" ? description.part
                                 : keyword == "date" ? description.date
                                                     : description.time;
            field = words[1];
        } else if (keyword == "data-length") {
            reader.expectCount(2);
            description.dataLength = reader.number(1);
        } else if (keyword == "dummy" || keyword == "noop") {
            const std::uint32_t count = words.size() > 1 ? reader.number(1) : 1;
            if (words.size() > 2) reader.fail("'" + keyword + "' takes at most a count");
            if (keyword == "dummy") description.steps.emplace_back(DummyWords{count});
            else description.steps.emplace_back(NoopWords{count});
        } else if (keyword == "sync") {
            reader.expectCount(1);
            description.steps.emplace_back(SyncWord{});
        } else if (keyword == "crc") {
            reader.expectCount(1);
            description.steps.emplace_back(CrcCheck{});
        } else if (keyword == "command") {
            reader.expectCount(2);
            auto found = kCommandNames.find(words[1]);
            if (found == kCommandNames.end()) reader.fail("unknown command '" + words[1] + "'");
            description.steps.emplace_back(CommandWrite{found->second});
        } else if (keyword == "write") {
            reader.expectCount(3);
            auto found = kRegisterNames.find(words[1]);
            if (found == kRegisterNames.end()) reader.fail("unknown register '" + words[1] + "'");
            description.steps.emplace_back(RegisterWrite{found->second, reader.number(2)});
        } else if (keyword == "frames") {
            reader.expectCount(1);
            openBlock = &std::get<FrameBlock>(description.steps.emplace_back(FrameBlock{}));
            openBlockLine = lineNumber;
        } else {
            reader.fail("unknown keyword '" + keyword + "'");
        }
    }
    if (openBlock != nullptr)
        throw std::runtime_error(sourceName + ":" + std::to_string(openBlockLine) +
                                 ": frame block without 'end'");
    for (auto [value, name] : {std::pair{&description.design, "design"},
                               {&description.part, "part"}, {&description.date, "date"},
                               {&description.time, "time"}}) {
        if (value->empty()) throw std::runtime_error(sourceName + ": no '" + name + "' given");
    }
    if (description.dataLength == 0 || description.dataLength % 4 != 0)
        throw std::runtime_error(sourceName + ": 'data-length' must be a non-zero multiple of 4");
    return description;
}

}  // namespace bitgen
