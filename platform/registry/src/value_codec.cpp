#include "registry/value_codec.h"

#include "registry/text.h"

namespace registry {
namespace {

constexpr std::size_t kDwordSize = 4;
constexpr std::size_t kQwordSize = 8;

void appendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text) {
    for (const char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

void appendTerminator(std::vector<std::uint8_t>& out) {
    out.push_back(0);
    out.push_back(0);
}

std::optional<std::u16string> utf16Units(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return units;
}

template <typename Number>
Value littleEndianValue(ValueType type, Number number) {
    Value value{type, {}};
    for (std::size_t i = 0; i < sizeof(Number); ++i) {
        value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    }
    return value;
}

template <typename Number>
std::optional<Number> readLittleEndian(const Value& value, std::size_t size) {
    if (value.data.size() != size) return std::nullopt;
    Number number = 0;
    for (std::size_t i = 0; i < size; ++i) number |= static_cast<Number>(value.data[i]) << (8 * i);
    return number;
}

}  // namespace

std::optional<Value> stringValue(std::string_view utf8, ValueType type) {
    const auto units = utf8ToUtf16(utf8);
    if (!units) return std::nullopt;
    Value value{type, {}};
    appendUtf16Le(value.data, *units);
    appendTerminator(value.data);
    return value;
}

std::optional<Value> multiStringValue(const std::vector<std::string>& strings) {
    Value value{ValueType::MultiString, {}};
    for (const auto& s : strings) {
        const auto units = utf8ToUtf16(s);
        if (!units) return std::nullopt;
        appendUtf16Le(value.data, *units);
        appendTerminator(value.data);
    }
    appendTerminator(value.data);
    return value;
}

Value dwordValue(std::uint32_t number) { return littleEndianValue(ValueType::Dword, number); }
Value qwordValue(std::uint64_t number) { return littleEndianValue(ValueType::Qword, number); }
Value binaryValue(std::vector<std::uint8_t> bytes) { return Value{ValueType::Binary, std::move(bytes)}; }

std::optional<std::string> readString(const Value& value) {
    auto units = utf16Units(value.data);
    if (!units || units->empty() || units->back() != u'\0') return std::nullopt;
    units->pop_back();
    if (units->find(u'\0') != std::u16string::npos) return std::nullopt;
    return utf16ToUtf8(*units);
}

std::optional<std::vector<std::string>> readMultiString(const Value& value) {
    const auto units = utf16Units(value.data);
    // A list ends with an empty string. The empty list is a lone terminator, though many
    // writers store it as two.
    if (!units || units->empty() || units->back() != u'\0') return std::nullopt;
    std::vector<std::string> strings;
    if (*units == std::u16string(2, u'\0')) return strings;
    std::size_t start = 0;
    while (start + 1 < units->size()) {
        const auto end = units->find(u'\0', start);
        auto text = utf16ToUtf8(std::u16string_view(*units).substr(start, end - start));
        if (!text || end - start == 0) return std::nullopt;
        strings.push_back(std::move(*text));
        start = end + 1;
    }
    if (start != units->size() - 1) return std::nullopt;
    return strings;
}

std::optional<std::uint32_t> readDword(const Value& value) {
    return readLittleEndian<std::uint32_t>(value, kDwordSize);
}

std::optional<std::uint64_t> readQword(const Value& value) {
    return readLittleEndian<std::uint64_t>(value, kQwordSize);
}

}  // namespace registry
