// The default formats of this board's audio endpoints, kept at the board's sample rate with
// 32-bit samples. PASSIVE_LEVEL, from the sample-rate change.

#include "persist/endpoint_naming.h"

#include "core/pool.h"
#include "persist/registry_key.h"

namespace kestrel {
namespace {

using namespace endpoint;

constexpr ULONG kKeyInfoBytes = 512;
constexpr ULONG kDeviceStringBytes = 350;
constexpr ULONG kFormatQueryBytes = 64;
constexpr ULONG kPathBytes = 1024;

// Field offsets in the value data (the WAVEFORMATEXTENSIBLE follows the 8-byte header).
constexpr ULONG kChannels = kFormatHeaderBytes + 2;
constexpr ULONG kSampleRate = kFormatHeaderBytes + 4;
constexpr ULONG kBytesPerSecond = kFormatHeaderBytes + 8;
constexpr ULONG kBlockAlign = kFormatHeaderBytes + 12;
constexpr ULONG kBitsPerSample = kFormatHeaderBytes + 14;
constexpr ULONG kValidBits = kFormatHeaderBytes + 18;
constexpr USHORT kContainerBits = 32;
constexpr USHORT kBytesPerContainer = 4;

struct FormatValue {
    PCWSTR name;
    USHORT validBits;
};
const FormatValue kFormats[] = {{kMixFormat, 32}, {kDeviceFormat, 24}};

template <typename T>
T Field(const UCHAR* data, ULONG offset)
{
    T value;
    RtlCopyMemory(&value, data + offset, sizeof(value));
    return value;
}
template <typename T>
void SetField(UCHAR* data, ULONG offset, T value)
{
    RtlCopyMemory(data + offset, &value, sizeof(value));
}

// The device string names this board when the hardware id is where the device's name begins.
// (An endpoint string shorter than the id is not taken as a match: it would name every board.)
BOOLEAN NamesThisBoard(const KEY_VALUE_PARTIAL_INFORMATION& info, PCWSTR hardwareId)
{
    if (info.Type != REG_SZ)
        return FALSE;
    const auto* text = reinterpret_cast<const WCHAR*>(info.Data);
    const ULONG chars = info.DataLength / sizeof(WCHAR);
    ULONG i = 0;
    for (; hardwareId[i] != 0; ++i) {
        const ULONG at = kDeviceStringIdOffset + i;
        if (at >= chars || text[at] != hardwareId[i])
            return FALSE;
    }
    return i > 0;
}

void UpdateFormat(HANDLE key, const FormatValue& format, ULONG rate)
{
    UCHAR buffer[kFormatQueryBytes];
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, format.name);
    ULONG length = 0;
    if (!NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof(buffer), &length)))
        return;
    auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
    if (info->DataLength < kFormatBytes)
        return;  // not a serialised format: nothing of it is ours to rewrite
    UCHAR* data = info->Data;
    const ULONG storedRate = Field<ULONG>(data, kSampleRate);
    if (storedRate == 0 || (storedRate == rate && Field<USHORT>(data, kBitsPerSample) == kContainerBits))
        return;
    const USHORT blockAlign = static_cast<USHORT>(Field<USHORT>(data, kChannels) * kBytesPerContainer);
    SetField<USHORT>(data, kBlockAlign, blockAlign);
    SetField<ULONG>(data, kSampleRate, rate);
    SetField<USHORT>(data, kBitsPerSample, kContainerBits);
    SetField<ULONG>(data, kBytesPerSecond, blockAlign * rate);
    SetField<USHORT>(data, kValidBits, format.validBits);
    ZwSetValueKey(key, &name, 0, info->Type, data, info->DataLength);
}

void UpdateEndpoint(PWCHAR path, PCWSTR hardwareId, ULONG rate)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    RegistryKey key;
    if (!NT_SUCCESS(key.Open(&name, KEY_READ | KEY_SET_VALUE)))
        return;
    PoolBlock buffer(PagedPool, kDeviceStringBytes);
    if (!buffer)
        return;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, kDeviceString);
    ULONG length = 0;
    if (!NT_SUCCESS(ZwQueryValueKey(key.Get(), &valueName, KeyValuePartialInformation, buffer.Get(),
                                    kDeviceStringBytes, &length)))
        return;
    if (!NamesThisBoard(*buffer.As<KEY_VALUE_PARTIAL_INFORMATION>(), hardwareId))
        return;
    for (const FormatValue& format : kFormats)
        UpdateFormat(key.Get(), format, rate);
}

NTSTATUS UpdateRoot(PCWSTR rootPath, PCWSTR hardwareId, ULONG rate)
{
    UNICODE_STRING rootName;
    RtlInitUnicodeString(&rootName, rootPath);
    RegistryKey root;
    NTSTATUS status = root.Open(&rootName, KEY_READ);
    if (!NT_SUCCESS(status))
        return status;
    PoolBlock info(PagedPool, kKeyInfoBytes);
    PoolBlock path(PagedPool, kPathBytes);
    if (!info || !path)
        return STATUS_INSUFFICIENT_RESOURCES;
    for (ULONG index = 0;; ++index) {
        ULONG length = 0;
        RtlZeroMemory(info.Get(), kKeyInfoBytes);
        status = ZwEnumerateKey(root.Get(), index, KeyBasicInformation, info.Get(), kKeyInfoBytes - sizeof(WCHAR), &length);
        if (!NT_SUCCESS(status))
            break;
        // The name is not terminated in the record; the zeroed buffer terminates it.
        const auto* basic = info.As<KEY_BASIC_INFORMATION>();
        auto* text = path.As<WCHAR>();
        if (NT_SUCCESS(RtlStringCbCopyW(text, kPathBytes, rootPath)) && NT_SUCCESS(RtlStringCbCatW(text, kPathBytes, u"\\")) &&
            NT_SUCCESS(RtlStringCbCatW(text, kPathBytes, basic->Name)) && NT_SUCCESS(RtlStringCbCatW(text, kPathBytes, u"\\")) &&
            NT_SUCCESS(RtlStringCbCatW(text, kPathBytes, kPropertiesKey)))
            UpdateEndpoint(text, hardwareId, rate);
    }
    return status;
}

}  // namespace

NTSTATUS UpdateEndpointFormats(PCWSTR hardwareId, ULONG rate)
{
    if (hardwareId == nullptr || hardwareId[0] == 0)
        return STATUS_UNSUCCESSFUL;
    UpdateRoot(kCaptureRoot, hardwareId, rate);
    return UpdateRoot(kRenderRoot, hardwareId, rate);
}

}  // namespace kestrel
