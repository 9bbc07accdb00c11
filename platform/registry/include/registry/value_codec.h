#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/types.h"

namespace registry {

// Builders of the raw bytes that the wide and kernel registry APIs store, for the API layers
// and for tools. Strings are UTF-8 in, UTF-16LE with terminator out; bad UTF-8 gives nullopt.
std::optional<Value> stringValue(std::string_view utf8, ValueType type = ValueType::String);
std::optional<Value> multiStringValue(const std::vector<std::string>& strings);
Value dwordValue(std::uint32_t number);
Value qwordValue(std::uint64_t number);
Value binaryValue(std::vector<std::uint8_t> bytes);

// Readers for the same layouts. They return nullopt when the bytes do not have that layout
// (odd length, missing terminator, wrong size).
std::optional<std::string> readString(const Value& value);
std::optional<std::vector<std::string>> readMultiString(const Value& value);
std::optional<std::uint32_t> readDword(const Value& value);
std::optional<std::uint64_t> readQword(const Value& value);

}  // namespace registry
