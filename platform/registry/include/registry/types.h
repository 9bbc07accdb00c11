#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry {

// The predefined keys. ClassesRoot is not a tree of its own: as on Windows it is a view of
// LocalMachine\SOFTWARE\Classes, so both names reach the same keys.
enum class Root {
    LocalMachine,
    CurrentUser,
    ClassesRoot,
    Users,
};

// Value types with their Windows numbers. The store keeps any 32-bit type number; these are the
// ones the product and the .reg format name.
enum class ValueType : std::uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    MultiString = 7,
    Qword = 11,
};

// Limits as on Windows, counted in UTF-16 code units.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

// An opened key: the store's permanent id of the key row. Ids are never reused, so a KeyRef to a
// key that was deleted (even if a key of the same name was created again) reports KeyDeleted.
// Plain data: copying it opens nothing, dropping it closes nothing.
struct KeyRef {
    std::int64_t id = 0;
    friend bool operator==(const KeyRef&, const KeyRef&) = default;
};

// A value as stored: the type and the raw bytes. String types hold UTF-16LE with their
// terminator exactly as the caller of the wide or kernel API handed them over.
struct Value {
    ValueType type = ValueType::None;
    std::vector<std::uint8_t> data;
    friend bool operator==(const Value&, const Value&) = default;
};

struct NamedValue {
    std::string name;  // UTF-8; empty for the default value
    Value value;
};

struct Subkey {
    std::string name;  // in the stored case
    KeyRef key;
};

// What RegQueryInfoKey / ZwQueryKey report. Name lengths are in UTF-16 code units without
// terminator, data lengths in bytes.
struct KeyInfo {
    std::uint32_t subkeyCount = 0;
    std::uint32_t maxSubkeyNameLength = 0;
    std::uint32_t valueCount = 0;
    std::uint32_t maxValueNameLength = 0;
    std::uint32_t maxValueDataLength = 0;
    std::int64_t lastWriteTimeNanos = 0;  // wall clock, nanoseconds since 1970-01-01 UTC
};

}  // namespace registry
