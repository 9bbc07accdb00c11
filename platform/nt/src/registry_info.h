#pragma once
// Filling the variable-length information records of the registry routines: a fixed part,
// then names and data. A buffer short of the fixed part gets STATUS_BUFFER_TOO_SMALL, one
// short of the whole record STATUS_BUFFER_OVERFLOW with the fixed part filled; both report
// the length needed.

#include <cstring>
#include <string>
#include <vector>

#include "ntddk.h"

namespace nt::detail {

class InfoRecord {
public:
    InfoRecord(PVOID buffer, ULONG length, PULONG resultLength)
        : buffer_(static_cast<std::uint8_t*>(buffer)), length_(length), resultLength_(resultLength)
    {
    }

    // fixedPart: the record up to its variable field, filled by the caller into a local
    // copy; tail: the bytes of the variable part in their order (each at its offset).
    NTSTATUS write(const void* fixedPart, ULONG fixedSize, const std::vector<std::pair<ULONG, std::vector<std::uint8_t>>>& tail)
    {
        ULONG needed = fixedSize;
        for (const auto& [offset, bytes] : tail)
            needed = std::max<ULONG>(needed, offset + static_cast<ULONG>(bytes.size()));
        if (resultLength_ != nullptr)
            *resultLength_ = needed;
        if (length_ < fixedSize || (buffer_ == nullptr && length_ != 0))
            return STATUS_BUFFER_TOO_SMALL;
        std::memcpy(buffer_, fixedPart, fixedSize);
        if (length_ < needed)
            return STATUS_BUFFER_OVERFLOW;
        for (const auto& [offset, bytes] : tail)
            if (!bytes.empty())
                std::memcpy(buffer_ + offset, bytes.data(), bytes.size());
        return STATUS_SUCCESS;
    }

private:
    std::uint8_t* buffer_;
    ULONG length_;
    PULONG resultLength_;
};

inline std::vector<std::uint8_t> utf16Bytes(const std::u16string& text)
{
    std::vector<std::uint8_t> bytes(text.size() * sizeof(char16_t));
    if (!text.empty())
        std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

inline ULONG alignUp4(ULONG value)
{
    return (value + 3u) & ~3u;
}

}  // namespace nt::detail
