#pragma once
// The driver's two edits of the Windows audio endpoint registry (Windows Vista and later): the
// display names of its pin categories, and the default formats of its endpoints, which follow
// the board's sample rate. PASSIVE_LEVEL. Failures skip what failed and are not reported.

#include <ntddk.h>

namespace kestrel {

// Writes "Name" and "Display" of every pin-name category under Control\MediaCategories, unless
// the AES/EBU category is already there (the names are written once per machine).
void WriteMediaCategoryNames();

// Rewrites both default formats of every capture and render endpoint whose device string names
// this board (`hardwareId`, the adapter's first hardware id) to 32-bit samples at `rate`.
// STATUS_UNSUCCESSFUL without a hardware id; otherwise the last enumeration status.
NTSTATUS UpdateEndpointFormats(PCWSTR hardwareId, ULONG rate);

// Registry names the endpoint builder writes and the driver reads, shared with the stand-in of
// the endpoint builder.
namespace endpoint {
inline constexpr WCHAR kCaptureRoot[] = u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture";
inline constexpr WCHAR kRenderRoot[] = u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
inline constexpr WCHAR kPropertiesKey[] = u"Properties";
inline constexpr WCHAR kDeviceString[] = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
inline constexpr WCHAR kDeviceFormat[] = u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";
inline constexpr WCHAR kMixFormat[] = u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0";
// The device string names the device from this character on.
inline constexpr ULONG kDeviceStringIdOffset = 4;
// Serialised format: 16-bit variant type, 16-bit padding, 32-bit blob size, WAVEFORMATEXTENSIBLE.
inline constexpr ULONG kFormatHeaderBytes = 8;
inline constexpr ULONG kFormatBytes = kFormatHeaderBytes + 40;
}  // namespace endpoint

}  // namespace kestrel
