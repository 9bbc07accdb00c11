#include "unicode.h"

#include "registry/text.h"

namespace nt::detail {

std::u16string fromUnicodeString(const UNICODE_STRING& string)
{
    if (string.Buffer == nullptr)
        return {};
    return std::u16string(string.Buffer, string.Length / sizeof(WCHAR));
}

std::size_t wideLength(PCWSTR text)
{
    std::size_t length = 0;
    if (text != nullptr)
        while (text[length] != 0)
            ++length;
    return length;
}

std::u16string fromWide(PCWSTR text)
{
    return text == nullptr ? std::u16string() : std::u16string(text, wideLength(text));
}

std::string toUtf8(std::u16string_view text)
{
    if (auto converted = registry::utf16ToUtf8(text))
        return *converted;
    std::u16string repaired(text);
    for (auto& unit : repaired)
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
    return registry::utf16ToUtf8(repaired).value_or(std::string());
}

std::u16string fromUtf8(std::string_view text)
{
    return registry::utf8ToUtf16(text).value_or(std::u16string());
}

}  // namespace nt::detail
