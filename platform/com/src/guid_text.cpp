// GUIDs as registry text: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", the form under
// HKEY_CLASSES_ROOT\CLSID and in the "CLSID" values that name a class.
#include <cstdlib>
#include <cstring>

#include "combaseapi.h"
#include "guid_text.h"

namespace com {
namespace {

constexpr int kGuidTextLength = CHARS_IN_GUID - 1;
// Where the dashes sit in the braced form; every other position between the braces is a digit.
constexpr int kDashPositions[] = {9, 14, 19, 24};

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool isDashPosition(int i) {
    for (int dash : kDashPositions)
        if (i == dash) return true;
    return false;
}

}  // namespace

bool parseGuid(std::u16string_view text, GUID& guid) {
    if (text.size() != static_cast<std::size_t>(kGuidTextLength) || text.front() != u'{' ||
        text.back() != u'}')
        return false;
    // The 32 digits in text order; Data1..Data3 are big-endian numbers, Data4 plain bytes.
    unsigned char nibbles[32];
    int count = 0;
    for (int i = 1; i < kGuidTextLength - 1; ++i) {
        if (isDashPosition(i)) {
            if (text[i] != u'-') return false;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return false;
        nibbles[count++] = static_cast<unsigned char>(v);
    }
    auto number = [&](int first, int digits) {
        std::uint32_t n = 0;
        for (int i = 0; i < digits; ++i) n = (n << 4) | nibbles[first + i];
        return n;
    };
    guid.Data1 = number(0, 8);
    guid.Data2 = static_cast<std::uint16_t>(number(8, 4));
    guid.Data3 = static_cast<std::uint16_t>(number(12, 4));
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(number(16 + 2 * i, 2));
    return true;
}

std::u16string formatGuid(const GUID& guid) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(kGuidTextLength);
    auto put = [&](std::uint32_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    };
    text += u'{';
    put(guid.Data1, 8);
    text += u'-';
    put(guid.Data2, 4);
    text += u'-';
    put(guid.Data3, 4);
    text += u'-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    text += u'-';
    for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
    text += u'}';
    return text;
}

namespace {

// Reads a zero-terminated OLE string, at most one character past the longest valid form.
std::u16string_view boundedText(LPCOLESTR lpsz) {
    std::size_t n = 0;
    while (n <= static_cast<std::size_t>(kGuidTextLength) && lpsz[n] != 0) ++n;
    return std::u16string_view(lpsz, n);
}

HRESULT fromString(LPCOLESTR lpsz, GUID* out, HRESULT badString) {
    if (out == nullptr) return E_INVALIDARG;
    *out = GUID{};
    if (lpsz == nullptr) return badString;
    GUID parsed{};
    if (!parseGuid(boundedText(lpsz), parsed)) return badString;
    *out = parsed;
    return S_OK;
}

HRESULT toTaskString(REFGUID guid, LPOLESTR* lplpsz) {
    if (lplpsz == nullptr) return E_INVALIDARG;
    *lplpsz = nullptr;
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (text == nullptr) return E_OUTOFMEMORY;
    StringFromGUID2(guid, text, CHARS_IN_GUID);
    *lplpsz = text;
    return S_OK;
}

}  // namespace
}  // namespace com

WINOLEAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    return com::fromString(lpsz, pclsid, CO_E_CLASSSTRING);
}

WINOLEAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    return com::fromString(lpsz, lpiid, CO_E_IIDSTRING);
}

WINOLEAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < CHARS_IN_GUID) return 0;
    const std::u16string text = com::formatGuid(rguid);
    std::memcpy(lpsz, text.data(), text.size() * sizeof(OLECHAR));
    lpsz[text.size()] = 0;
    return CHARS_IN_GUID;
}

WINOLEAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return com::toTaskString(rclsid, lplpsz); }

WINOLEAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return com::toTaskString(rclsid, lplpsz); }

WINOLEAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

WINOLEAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb == 0 ? 1 : cb); }

WINOLEAPI_(void) CoTaskMemFree(LPVOID pv) { std::free(pv); }
