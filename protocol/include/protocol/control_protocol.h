#pragma once
// The private control protocol of the Kestrel driver: the property and event set carried by each
// board's control filter, the id of every property with its minimum sizes and supported
// operations, and the framing of a request. Shared byte for byte by the driver, the panel
// library and the ASIO driver (32- and 64-bit builds).
//
// The includer brings its platform's GUID type first (<ntddk.h> in the driver, <windows.h> in
// user mode); both have the Windows layout. Everything else here is fixed-width.

#include <cstddef>
#include <cstdint>

namespace protocol {

// Property set and event set of the control filter (the same GUID for both).
inline constexpr GUID ControlPropertySet = {
    0x2C7E4B19, 0xA3D6, 0x4F08, {0x9B, 0x5C, 0x81, 0xE6, 0xD0, 0xF4, 0xA2, 0x73}};

// Reference GUID of the control filter. Its KSCATEGORY_TOPOLOGY device interface carries it, in
// braces, as reference string; clients pick the interface paths that contain kControlFilterPathTag.
inline constexpr GUID ControlFilterReference = {
    0x7D3A9C40, 0x52E1, 0x4B8F, {0xA6, 0xD2, 0x3E, 0x9B, 0x07, 0xC4, 0xF1, 0xA8}};
inline constexpr char kControlFilterPathTag[] = "7d3a9c40-52e1-4b8f-a6d2-3e9b07c4f1a8";

// ---- request framing ----

// Device I/O control codes (FILE_DEVICE_KS, METHOD_NEITHER, FILE_ANY_ACCESS).
inline constexpr std::uint32_t kIoctlKsProperty = 0x002F0003;
inline constexpr std::uint32_t kIoctlKsEnableEvent = 0x002F0007;
inline constexpr std::uint32_t kIoctlKsDisableEvent = 0x002F000B;

inline constexpr std::uint32_t kPropertyGet = 1;  // KSPROPERTY_TYPE_GET
inline constexpr std::uint32_t kPropertySet = 2;  // KSPROPERTY_TYPE_SET
inline constexpr std::uint32_t kEventEnable = 1;  // KSEVENT_TYPE_ENABLE
inline constexpr std::uint32_t kNotifyEventHandle = 1;  // KSEVENTF_EVENT_HANDLE

// Bytes of the property header (KSPROPERTY: set, id, flags) and of a header with its tail.
inline constexpr std::uint32_t kPropertyHeaderBytes = 24;
inline constexpr std::uint32_t kPropertyWithTailBytes = 32;
// Clients send this many input bytes for a channel GET (bytes beyond 32 are ignored).
inline constexpr std::uint32_t kChannelGetInputBytes = 40;

// The input of a property request: the KSPROPERTY header and the 8-byte tail. The tail carries
// the channel (16 bits, ids 34 to 41) or the index (32 bits, ids 12, 13, 56) at byte 24.
struct CONTROL_REQUEST {
    GUID Set;
    std::uint32_t Id;
    std::uint32_t Flags;
    std::uint32_t Argument;
    std::uint32_t Reserved;
};
static_assert(sizeof(CONTROL_REQUEST) == kPropertyWithTailBytes);
static_assert(offsetof(CONTROL_REQUEST, Argument) == kPropertyHeaderBytes);

// The input of an event enable (KSEVENT: set, id, flags).
struct CONTROL_EVENT_REQUEST {
    GUID Set;
    std::uint32_t Id;
    std::uint32_t Flags;
};
static_assert(sizeof(CONTROL_EVENT_REQUEST) == 24);

// ---- property ids ----

enum ControlPropertyId : std::uint32_t {
    ModelGuid = 0,
    AsioInputBuffers = 1,
    AsioOutputBuffers = 2,
    AsioEvents = 3,
    AsioReleaseEvents = 4,
    AsioUnmapInputs = 5,
    AsioUnmapOutputs = 6,
    AsioBufferReady = 7,
    AsioStart = 8,
    AsioStop = 9,
    DeviceInfo = 10,
    AsioRunning = 11,
    InputChannelName = 12,
    OutputChannelName = 13,
    CanSampleRate = 14,
    Latencies = 15,
    BufferSizeRange = 16,
    AsioDriverName = 17,
    DriverBuild = 18,
    DirectMonitor = 19,
    DirectMonitorDisable = 20,
    StatusFlags = 21,
    SamplePosition = 22,
    WaitBufferSwitch = 23,
    CancelWait = 24,
    BufferSizeList = 25,
    BufferSize = 26,
    NotifyEvent = 27,
    ReleaseNotifyEvent = 28,
    DriverAndFirmwareVersion = 29,
    DeviceData = 30,
    MeterLevels = 31,
    SyncSource = 32,
    SampleRate = 33,
    DacLevel = 34,
    AdcLevel = 35,
    OutputSource = 36,
    InputMixerLevel = 37,
    InputMixerPan = 38,
    SwReturnMixerLevel = 39,
    SwReturnMixerPan = 40,
    MixerOutputLevel = 41,
    BassManagementParams = 42,
    Solo = 43,
    Mute = 44,
    Link = 45,
    OutDim = 46,
    OutMute = 47,
    SpdifSettings = 48,
    InputInversion = 49,
    Channel910Source = 50,
    SpdifSource = 51,
    RequestedBufferSize = 52,
    ModelGuidSecond = 53,  // a second id answering ModelGuid
    Busy = 54,
    ExternalClockStatus = 55,
    EepromRead = 56,
};

inline constexpr std::uint32_t kControlPropertyCount = 57;

// Event ids of the set. Only SettingsChanged is ever signalled; the second id is declared so
// that clients can enable it, as they could on the first release.
enum ControlEventId : std::uint32_t {
    SettingsChanged = 0,
    ReservedEvent = 1,
};
inline constexpr std::uint32_t kControlEventCount = 2;

// What the dispatcher checks before a handler runs.
struct ControlPropertyLimits {
    std::uint32_t Id;
    std::uint32_t MinProperty;  // input bytes
    std::uint32_t MinData;      // data (output) bytes
    bool Get;
    bool Set;
};

inline constexpr ControlPropertyLimits kControlProperties[kControlPropertyCount] = {
    {ModelGuid, 24, 16, true, true},
    {AsioInputBuffers, 24, 164, false, true},
    {AsioOutputBuffers, 24, 164, false, true},
    {AsioEvents, 24, 16, false, true},
    {AsioReleaseEvents, 24, 4, false, true},
    {AsioUnmapInputs, 24, 4, false, true},
    {AsioUnmapOutputs, 24, 4, false, true},
    {AsioBufferReady, 24, 4, false, true},
    {AsioStart, 24, 4, false, true},
    {AsioStop, 24, 4, false, true},
    {DeviceInfo, 24, 12, true, false},
    {AsioRunning, 24, 4, true, false},
    {InputChannelName, 32, 128, true, false},
    {OutputChannelName, 32, 128, true, false},
    {CanSampleRate, 24, 4, false, true},
    {Latencies, 24, 8, true, false},
    {BufferSizeRange, 24, 16, true, false},
    {AsioDriverName, 24, 128, true, false},
    {DriverBuild, 24, 4, true, false},
    {DirectMonitor, 24, 20, false, true},
    {DirectMonitorDisable, 24, 4, true, true},
    {StatusFlags, 24, 4, true, false},
    {SamplePosition, 24, 16, true, false},
    {WaitBufferSwitch, 24, 24, true, false},
    {CancelWait, 24, 4, false, true},
    {BufferSizeList, 24, 8, true, false},
    {BufferSize, 24, 4, true, true},
    {NotifyEvent, 24, 4, false, true},
    {ReleaseNotifyEvent, 24, 4, false, true},
    {DriverAndFirmwareVersion, 24, 28, true, false},
    {DeviceData, 24, 232, true, false},
    {MeterLevels, 24, 66, true, false},
    {SyncSource, 24, 4, true, true},
    {SampleRate, 24, 4, true, true},
    {DacLevel, 32, 4, true, true},
    {AdcLevel, 32, 4, true, true},
    {OutputSource, 32, 12, true, true},
    {InputMixerLevel, 32, 4, true, true},
    {InputMixerPan, 32, 4, true, true},
    {SwReturnMixerLevel, 32, 4, true, true},
    {SwReturnMixerPan, 32, 4, true, true},
    {MixerOutputLevel, 32, 4, true, true},
    {BassManagementParams, 24, 120, true, true},
    {Solo, 24, 8, true, true},
    {Mute, 24, 8, true, true},
    {Link, 24, 8, true, true},
    {OutDim, 24, 4, true, true},
    {OutMute, 24, 4, true, true},
    {SpdifSettings, 24, 5, true, true},
    {InputInversion, 24, 4, true, true},
    {Channel910Source, 24, 4, true, true},
    {SpdifSource, 24, 4, true, true},
    {RequestedBufferSize, 24, 4, true, true},
    {ModelGuidSecond, 24, 16, true, false},
    {Busy, 24, 4, true, false},
    {ExternalClockStatus, 24, 4, true, false},
    {EepromRead, 32, 4, true, false},
};

constexpr bool ControlPropertiesInIdOrder() {
    for (std::uint32_t i = 0; i < kControlPropertyCount; ++i) {
        if (kControlProperties[i].Id != i) return false;
        if (kControlProperties[i].MinProperty != kPropertyHeaderBytes &&
            kControlProperties[i].MinProperty != kPropertyWithTailBytes)
            return false;
        if (!kControlProperties[i].Get && !kControlProperties[i].Set) return false;
    }
    return true;
}
static_assert(ControlPropertiesInIdOrder(), "one row per id, in id order, each with an operation");

// Minimum data bytes of the event data (KSEVENTDATA) for each pointer size.
inline constexpr std::uint32_t kEventDataBytes32 = 16;
inline constexpr std::uint32_t kEventDataBytes64 = 32;

}  // namespace protocol
