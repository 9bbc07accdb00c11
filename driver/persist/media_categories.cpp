// Display names of the pin categories, for the Windows audio endpoint list.

#include "persist/endpoint_naming.h"

#include "board/filter_tables.h"

namespace kestrel {
namespace {

struct CategoryName {
    const GUID* guid;
    PCWSTR name;
};

// In the order they are written; the AES/EBU row last, so its presence means all are there.
const CategoryName kCategories[] = {
    {&kPinNameMultichannel, u"Multichannel"}, {&kPinNameLine12, u"Line 1/2"}, {&kPinNameLine34, u"Line 3/4"},
    {&kPinNameLine56, u"Line 5/6"},           {&kPinNameLine78, u"Line 7/8"}, {&kPinNameAdat, u"ADAT"},
    {&kPinNameSpdif, u"S/PDIF"},              {&kPinNameMonitor, u"Monitor"}, {&kPinNameAesEbu, u"AES/EBU"},
};

constexpr ULONG kPathChars = 64;
const WCHAR kMediaCategories[] = u"MediaCategories\\";

// "MediaCategories\{guid}" relative to the Control key.
BOOLEAN CategoryPath(const GUID& guid, PWCHAR path, SIZE_T pathBytes)
{
    UNICODE_STRING text = {};
    if (!NT_SUCCESS(RtlStringFromGUID(guid, &text)))
        return FALSE;
    NTSTATUS status = RtlStringCbCopyW(path, pathBytes, kMediaCategories);
    if (NT_SUCCESS(status))
        status = RtlStringCbCatW(path, pathBytes, text.Buffer);
    RtlFreeUnicodeString(&text);
    return NT_SUCCESS(status);
}

}  // namespace

void WriteMediaCategoryNames()
{
    WCHAR path[kPathChars];
    if (!CategoryPath(kPinNameAesEbu, path, sizeof(path)))
        return;
    if (NT_SUCCESS(RtlCheckRegistryKey(RTL_REGISTRY_CONTROL, path)))
        return;
    for (const CategoryName& category : kCategories) {
        if (!CategoryPath(*category.guid, path, sizeof(path)))
            continue;
        RtlCreateRegistryKey(RTL_REGISTRY_CONTROL, path);
        SIZE_T nameBytes = 0;
        RtlStringCbLengthW(category.name, kPathChars * sizeof(WCHAR), &nameBytes);
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Name", REG_SZ, const_cast<PWCHAR>(category.name),
                              static_cast<ULONG>(nameBytes + sizeof(WCHAR)));
        ULONG display = 0;
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Display", REG_BINARY, &display, sizeof(display));
    }
}

}  // namespace kestrel
