// Counted strings, GUID text, bounded copies and the run-time memory helpers.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format.h"
#include "unicode.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

// Implements string and memory helpers over two kinds of text: counted strings, whose lengths are
// in bytes and whose terminator is optional, and terminated strings in buffers of a given byte
// size. Counted-string routines write a terminator only when there is room beyond the text, while
// the bounded copies keep a slot for it and cut the text short if needed. Conversions between
// narrow and wide text treat the narrow side as UTF-8 and can allocate the result from pool, which
// the matching free routine gives back. The list helpers at the end wrap plain list operations in
// a caller-supplied spin lock.
constexpr ULONG kStringTag = 0x53727453;  // "StrS"
// The largest even number a USHORT can hold, so the limit is a whole number of two-byte
// characters.
constexpr USHORT kMaxStringBytes = 0xFFFE;

// Folds only a to z; other letters, accented ones included, are compared as they stand.
WCHAR upcase(WCHAR c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

// Works in whole characters, with one slot kept for the terminator. An 8-byte buffer holds 4, so
// "abcdef" is stored as "abc" and the result is STATUS_BUFFER_OVERFLOW, with the shortened text
// still usable.
NTSTATUS copyBounded(PWSTR destination, SIZE_T destinationBytes, const std::u16string& text)
{
    SIZE_T capacity = destinationBytes / sizeof(WCHAR);
    if (destination == nullptr || capacity == 0)
        return STATUS_INVALID_PARAMETER;
    SIZE_T count = std::min<SIZE_T>(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), count * sizeof(WCHAR));
    destination[count] = 0;
    return count < text.size() ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

}  // namespace

// Returns how many leading bytes match, not an ordering; equality means the result is length.
SIZE_T RtlCompareMemory(PCVOID source1, PCVOID source2, SIZE_T length)
{
    auto a = static_cast<const UCHAR*>(source1);
    auto b = static_cast<const UCHAR*>(source2);
    SIZE_T i = 0;
    while (i < length && a[i] == b[i])
        ++i;
    return i;
}

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source)
{
    destination->Buffer = const_cast<PWSTR>(source);
    if (source == nullptr) {
        destination->Length = destination->MaximumLength = 0;
        return;
    }
    // Clamping to 0xFFFC leaves room for the terminator in MaximumLength without overflowing a
    // USHORT. "abc" gives Length 6 and MaximumLength 8. The buffer is the caller's own, so it must
    // outlive the counted string.
    SIZE_T bytes = std::min<SIZE_T>(wideLength(source) * sizeof(WCHAR), kMaxStringBytes - sizeof(WCHAR));
    destination->Length = static_cast<USHORT>(bytes);
    destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
}

void RtlInitAnsiString(PANSI_STRING destination, PCSTR source)
{
    destination->Buffer = const_cast<PCHAR>(source);
    if (source == nullptr) {
        destination->Length = destination->MaximumLength = 0;
        return;
    }
    SIZE_T bytes = std::min<SIZE_T>(std::strlen(source), kMaxStringBytes - 1);
    destination->Length = static_cast<USHORT>(bytes);
    destination->MaximumLength = static_cast<USHORT>(bytes + 1);
}

void RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source)
{
    if (source == nullptr || source->Buffer == nullptr) {
        destination->Length = 0;
        return;
    }
    // Text that does not fit is cut without any error: 10 bytes into a MaximumLength of 6 leaves 3
    // characters and no terminator.
    USHORT bytes = std::min(source->Length, destination->MaximumLength);
    std::memmove(destination->Buffer, source->Buffer, bytes);
    destination->Length = bytes;
    if (bytes + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[bytes / sizeof(WCHAR)] = 0;
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source)
{
    if (source == nullptr || source->Length == 0)
        return STATUS_SUCCESS;
    // Summed in 32 bits because two USHORT lengths can wrap: 0xFFF0 + 0x20 would become 0x10 and
    // pass the check. If the sum is too large, the destination is left unchanged.
    ULONG total = static_cast<ULONG>(destination->Length) + source->Length;
    if (total > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    std::memmove(reinterpret_cast<UCHAR*>(destination->Buffer) + destination->Length, source->Buffer, source->Length);
    destination->Length = static_cast<USHORT>(total);
    if (total + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[total / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

// A null source becomes an empty counted string, so the append succeeds and changes nothing.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source)
{
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, source);
    return RtlAppendUnicodeStringToString(destination, &text);
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING string1, PCUNICODE_STRING string2, BOOLEAN caseInsensitive)
{
    SIZE_T n1 = string1->Length / sizeof(WCHAR);
    SIZE_T n2 = string2->Length / sizeof(WCHAR);
    for (SIZE_T i = 0; i < std::min(n1, n2); ++i) {
        WCHAR a = caseInsensitive ? upcase(string1->Buffer[i]) : string1->Buffer[i];
        WCHAR b = caseInsensitive ? upcase(string2->Buffer[i]) : string2->Buffer[i];
        if (a != b)
            return static_cast<LONG>(a) - static_cast<LONG>(b);
    }
    // When the shared part is equal, the shorter string sorts first: "ab" against "abc" gives -1.
    return static_cast<LONG>(n1) - static_cast<LONG>(n2);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING string1, PCUNICODE_STRING string2, BOOLEAN caseInsensitive)
{
    // Comparing lengths first settles most unequal pairs without looking at the characters.
    return string1->Length == string2->Length && RtlCompareUnicodeString(string1, string2, caseInsensitive) == 0;
}

NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string)
{
    if (base == 0)
        base = 10;
    if (base != 2 && base != 8 && base != 10 && base != 16)
        return STATUS_INVALID_PARAMETER;
    char digits[40];
    int n = 0;
    // Digits come out lowest first and are reversed when stored: 26 in base 16 yields "A", then
    // "1", and is written as "1A". The loop body runs at least once, so 0 gives "0". Base 2 needs
    // at most 32 of the 40 slots.
    do {
        digits[n++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    USHORT bytes = static_cast<USHORT>(n * sizeof(WCHAR));
    if (bytes > string->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    for (int i = 0; i < n; ++i)
        string->Buffer[i] = static_cast<WCHAR>(digits[n - 1 - i]);
    string->Length = bytes;
    if (bytes + sizeof(WCHAR) <= string->MaximumLength)
        string->Buffer[n] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToInteger(PCUNICODE_STRING string, ULONG base, PULONG value)
{
    SIZE_T n = string->Length / sizeof(WCHAR);
    SIZE_T i = 0;
    while (i < n && string->Buffer[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (string->Buffer[i] == u'-' || string->Buffer[i] == u'+'))
        negative = string->Buffer[i++] == u'-';
    // Prefixes are recognized only when base is 0, and only in lower case. "0x1F" then gives 31,
    // and "017" stays decimal. With an explicit base of 16, parsing "0x1F" stops at the x and
    // gives 0.
    if (base == 0) {
        base = 10;
        if (i + 1 < n && string->Buffer[i] == u'0') {
            WCHAR prefix = string->Buffer[i + 1];
            if (prefix == u'x') base = 16;
            else if (prefix == u'o') base = 8;
            else if (prefix == u'b') base = 2;
            if (base != 10)
                i += 2;
        }
    }
    if (base != 2 && base != 8 && base != 10 && base != 16)
        return STATUS_INVALID_PARAMETER;
    ULONG result = 0;
    // Parsing ends at the first character that is not a digit of the base, without an error:
    // "12ab" in base 10 gives 12, and text with no digits gives 0.
    for (; i < n; ++i) {
        WCHAR c = upcase(string->Buffer[i]);
        ULONG digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else break;
        if (digit >= base)
            break;
        result = result * base + digit;
    }
    *value = negative ? static_cast<ULONG>(-static_cast<LONG>(result)) : result;
    return STATUS_SUCCESS;
}

NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING destination, const ANSI_STRING* source, BOOLEAN allocateDestination)
{
    std::u16string text = fromUtf8(std::string_view(source->Buffer, source->Length));
    SIZE_T bytes = text.size() * sizeof(WCHAR);
    // Keeps the text and its terminator within a USHORT, so the narrowing casts below lose
    // nothing.
    if (bytes + sizeof(WCHAR) > kMaxStringBytes)
        return STATUS_INVALID_PARAMETER_2;
    // An allocated buffer gets room for a terminator and belongs to the caller, who returns it
    // with RtlFreeUnicodeString. A supplied buffer needs to fit only the text, so it may end up
    // unterminated.
    if (allocateDestination) {
        destination->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), kStringTag));
        if (destination->Buffer == nullptr)
            return STATUS_NO_MEMORY;
        destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    } else if (bytes > destination->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    std::memcpy(destination->Buffer, text.data(), bytes);
    destination->Length = static_cast<USHORT>(bytes);
    if (bytes + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[text.size()] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source, BOOLEAN allocateDestination)
{
    // The size is known only after conversion, since one wide character can become several UTF-8
    // bytes.
    std::string text = toUtf8(fromUnicodeString(*source));
    SIZE_T bytes = text.size();
    if (bytes + 1 > kMaxStringBytes)
        return STATUS_INVALID_PARAMETER_2;
    if (allocateDestination) {
        destination->Buffer = static_cast<PCHAR>(ExAllocatePoolWithTag(PagedPool, bytes + 1, kStringTag));
        if (destination->Buffer == nullptr)
            return STATUS_NO_MEMORY;
        destination->MaximumLength = static_cast<USHORT>(bytes + 1);
    } else if (bytes > destination->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    std::memcpy(destination->Buffer, text.data(), bytes);
    destination->Length = static_cast<USHORT>(bytes);
    if (bytes + 1 <= destination->MaximumLength)
        destination->Buffer[bytes] = 0;
    return STATUS_SUCCESS;
}

// Meant for strings whose buffer came from pool, not for those set up by RtlInitUnicodeString,
// which point at the caller's memory. Clearing the fields makes a second call harmless.
void RtlFreeUnicodeString(PUNICODE_STRING string)
{
    if (string->Buffer != nullptr)
        ExFreePool(string->Buffer);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

void RtlFreeAnsiString(PANSI_STRING string)
{
    if (string->Buffer != nullptr)
        ExFreePool(string->Buffer);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

NTSTATUS RtlStringFromGUID(REFGUID guid, PUNICODE_STRING string)
{
    // The braced form has 38 characters, so 40 bytes leave room for the terminator. The result is
    // always allocated, and the caller must free it.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    ANSI_STRING ansi;
    RtlInitAnsiString(&ansi, text);
    return RtlAnsiStringToUnicodeString(string, &ansi, TRUE);
}

NTSTATUS RtlGUIDFromString(PCUNICODE_STRING string, GUID* guid)
{
    std::string text = toUtf8(fromUnicodeString(*string));
    unsigned data1, data2, data3, b[8];
    char close = 0;
    // The exact length rules out trailing text, and 12 conversions mean that all eleven numbers
    // and the closing character were read. The output is written only after these checks pass.
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &data1, &data2, &data3, &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &b[6], &b[7], &close) != 12 ||
        close != '}')
        return STATUS_INVALID_PARAMETER;
    guid->Data1 = data1;
    guid->Data2 = static_cast<USHORT>(data2);
    guid->Data3 = static_cast<USHORT>(data3);
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<UCHAR>(b[i]);
    return STATUS_SUCCESS;
}

NTSTATUS RtlStringCbCopyW(PWSTR destination, SIZE_T destinationBytes, PCWSTR source)
{
    return copyBounded(destination, destinationBytes, fromWide(source));
}

NTSTATUS RtlStringCbCatW(PWSTR destination, SIZE_T destinationBytes, PCWSTR source)
{
    SIZE_T capacity = destinationBytes / sizeof(WCHAR);
    SIZE_T existing = 0;
    while (existing < capacity && destination[existing] != 0)
        ++existing;
    // No terminator within the buffer means there is no valid string to extend.
    if (existing == capacity)
        return STATUS_INVALID_PARAMETER;
    // The remaining space starts at the old terminator, which gets overwritten. With "abc" in 16
    // bytes, 5 slots remain, enough for 4 more characters and a new terminator.
    return copyBounded(destination + existing, (capacity - existing) * sizeof(WCHAR), fromWide(source));
}

NTSTATUS RtlStringCbLengthW(PCWSTR source, SIZE_T maxBytes, SIZE_T* lengthBytes)
{
    SIZE_T capacity = maxBytes / sizeof(WCHAR);
    SIZE_T n = 0;
    while (n < capacity && source[n] != 0)
        ++n;
    // The terminator must lie within maxBytes: "abc" with a limit of 6 is refused, while 8 gives a
    // length of 6. The output is optional and is written only on success.
    if (n == capacity)
        return STATUS_INVALID_PARAMETER;
    if (lengthBytes != nullptr)
        *lengthBytes = n * sizeof(WCHAR);
    return STATUS_SUCCESS;
}

NTSTATUS RtlStringCbPrintfW(PWSTR destination, SIZE_T destinationBytes, PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The text is formatted in full and converted before it is cut, so the limit applies to wide
    // characters.
    std::string text = formatKernel(format, arguments);
    va_end(arguments);
    return copyBounded(destination, destinationBytes, fromUtf8(text));
}

NTSTATUS RtlStringCbPrintfA(PSTR destination, SIZE_T destinationBytes, PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatKernel(format, arguments);
    va_end(arguments);
    if (destination == nullptr || destinationBytes == 0)
        return STATUS_INVALID_PARAMETER;
    SIZE_T count = std::min<SIZE_T>(text.size(), destinationBytes - 1);
    std::memcpy(destination, text.data(), count);
    destination[count] = 0;
    return count < text.size() ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock)
{
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    // Read before the insertion, since afterwards Flink is the new entry. Null tells the caller
    // that the list was empty.
    PLIST_ENTRY first = IsListEmpty(head) ? nullptr : head->Flink;
    InsertHeadList(head, entry);
    KeReleaseSpinLock(lock, irql);
    return first;
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY head, PLIST_ENTRY entry, PKSPIN_LOCK lock)
{
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    PLIST_ENTRY last = IsListEmpty(head) ? nullptr : head->Blink;
    InsertTailList(head, entry);
    KeReleaseSpinLock(lock, irql);
    return last;
}

PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY head, PKSPIN_LOCK lock)
{
    KIRQL irql;
    KeAcquireSpinLock(lock, &irql);
    // The empty test is needed because removing from an empty circular list would hand back the
    // head itself.
    PLIST_ENTRY first = IsListEmpty(head) ? nullptr : RemoveHeadList(head);
    KeReleaseSpinLock(lock, irql);
    return first;
}
