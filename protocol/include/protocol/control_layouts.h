#pragma once
// Data layouts of the control properties (the data buffer of each request), fixed byte for byte.
// Layouts with addresses or handles come in both pointer sizes: the 32-bit driver and its
// clients use the ...32 form, the 64-bit build the ...64 form; ControlMinData gives the minimum
// data size of an id for either.

#include "protocol/control_protocol.h"

namespace protocol {

// ---- sizes and values ----
inline constexpr std::uint32_t kNameBufferBytes = 128;
inline constexpr std::uint32_t kInputNameLimitBytes = 64;
inline constexpr std::uint32_t kOutputNameLimitBytes = 128;
inline constexpr std::uint32_t kBufferSizeCount = 13;
inline constexpr std::uint32_t kBufferSizes[kBufferSizeCount] = {64, 128, 256, 384, 512, 768, 1024,
                                                                 1280, 1536, 1792, 2048, 3072, 4096};
inline constexpr std::uint32_t kDriverBuildNumber = 5078;
inline constexpr std::uint32_t kSettingsBlockBytes = 232;
inline constexpr std::uint32_t kMeterCount = 32;
inline constexpr std::uint32_t kBassManagementBytes = 120;
inline constexpr std::uint32_t kAsioChannels = 20;
inline constexpr std::uint32_t kEepromWindow = 128;      // EepromRead offsets 0..127
inline constexpr std::int16_t kLevelOff = -32768;        // 0x8000
inline constexpr std::uint32_t kStatusBufferSizeChanged = 0x10;

// DeviceInfo (10) GET.
struct DEVICE_INFO {
    std::uint32_t InputChannels;
    std::uint32_t OutputChannels;
    std::uint32_t ModelCode;
};
static_assert(sizeof(DEVICE_INFO) == 12);

// Latencies (15) GET, in sample frames.
struct LATENCIES {
    std::uint32_t Input;
    std::uint32_t Output;
};
static_assert(sizeof(LATENCIES) == 8);

// BufferSizeRange (16) GET.
struct BUFFER_SIZE_RANGE {
    std::uint32_t Minimum;
    std::uint32_t Maximum;
    std::uint32_t Preferred;
    std::int32_t Granularity;
};
static_assert(sizeof(BUFFER_SIZE_RANGE) == 16);

// BufferSizeList (25) GET: the header alone (8 bytes) with a short buffer, else whole (60).
struct BUFFER_SIZE_LIST {
    std::uint32_t ByteCount;
    std::uint32_t Count;
    std::uint32_t Sizes[kBufferSizeCount];
};
inline constexpr std::uint32_t kBufferSizeListHeaderBytes = 8;
static_assert(sizeof(BUFFER_SIZE_LIST) == 60);

// DriverAndFirmwareVersion (29) GET.
struct DRIVER_AND_FIRMWARE_VERSION {
    std::uint32_t Major;
    std::uint32_t Minor;
    std::uint32_t Zero;
    std::uint32_t Build;
    std::uint32_t Unused[3];
};
static_assert(sizeof(DRIVER_AND_FIRMWARE_VERSION) == 28);

// Channel-indexed levels and pans (34, 35, 37 to 41): SET data, and GET data (channel echoed).
struct CHANNEL_VALUE {
    std::uint16_t Channel;
    std::int16_t Value;
};
static_assert(sizeof(CHANNEL_VALUE) == 4);

// OutputSource (36).
struct OUTPUT_SOURCE {
    std::uint32_t Source;
    std::uint32_t Channel;
    std::uint32_t Flag;  // SET: 1 when Source is not 0 (ignored); GET: always 1
};
static_assert(sizeof(OUTPUT_SOURCE) == 12);

// Solo, Mute, Link (43 to 45): a 64-bit mask, low word first.
struct MASK64 {
    std::uint32_t Low;
    std::uint32_t High;
};
static_assert(sizeof(MASK64) == 8);

// SpdifSettings (48): four settings in a 32-bit word, a fifth in byte 4.
#pragma pack(push, 1)
struct SPDIF_SETTINGS_DATA {
    std::uint8_t Bytes[5];
};
#pragma pack(pop)
static_assert(sizeof(SPDIF_SETTINGS_DATA) == 5);

// DeviceData (30) GET: the board's settings block, as the driver stores it ("MIXER SETTINGS").
// Levels in 1/256 dB (-32768 = off), pans x 256, masks as low word then high word.
#pragma pack(push, 1)
struct SETTINGS_BLOCK {
    std::int16_t AdcLevel[10];           //   0
    std::int16_t DacLevel[10];           //  20
    std::int16_t InputMixerLevel[10];    //  40
    std::int16_t InputMixerPan[10];      //  60
    std::int16_t SwReturnLevel[10];      //  80
    std::int16_t SwReturnPan[10];        // 100
    std::int16_t MixerOutputLevel[2];    // 120
    std::uint16_t OutputSource[10];      // 124
    std::int16_t SyncSource;             // 144
    std::uint16_t Padding146;
    std::int32_t SampleRate;             // 148
    std::int32_t BufferSize;             // 152
    std::uint32_t Reserved156;
    std::uint32_t SoloMask[2];           // 160
    std::uint32_t MuteMask[2];           // 168
    std::uint32_t LinkMask[2];           // 176
    std::uint32_t EffectiveMuteMask[2];  // 184
    std::int32_t ExternalClockStatus;    // 192
    std::int32_t OutputDim;              // 196
    std::int32_t OutputMute;             // 200
    std::int32_t DirectMonitorDisable;   // 204
    SPDIF_SETTINGS_DATA Spdif;           // 208
    std::uint8_t Padding213[3];
    std::int32_t InputInversion;         // 216
    std::int32_t SpdifSource;            // 220
    std::int32_t Channel910Source;       // 224
    std::uint32_t Reserved228;
};
#pragma pack(pop)
static_assert(sizeof(SETTINGS_BLOCK) == kSettingsBlockBytes);
static_assert(offsetof(SETTINGS_BLOCK, OutputSource) == 124 && offsetof(SETTINGS_BLOCK, SampleRate) == 148);
static_assert(offsetof(SETTINGS_BLOCK, SoloMask) == 160 && offsetof(SETTINGS_BLOCK, ExternalClockStatus) == 192);
static_assert(offsetof(SETTINGS_BLOCK, Spdif) == 208 && offsetof(SETTINGS_BLOCK, InputInversion) == 216);
static_assert(offsetof(SETTINGS_BLOCK, Reserved228) == 228);

// DirectMonitor (19) SET.
struct DIRECT_MONITOR {
    std::int32_t Input;
    std::int32_t Output;
    std::int32_t Gain;
    std::int32_t State;
    std::int32_t Pan;
};
static_assert(sizeof(DIRECT_MONITOR) == 20);

// MeterLevels (31) GET: entry 0 is not written; entries 1 to 32 are peaks 0..32640.
struct METER_LEVELS {
    std::uint16_t Levels[kMeterCount + 1];
};
static_assert(sizeof(METER_LEVELS) == 66);

// SamplePosition (22) GET and WaitBufferSwitch (23) GET.
struct SAMPLE_POSITION {
    std::int64_t Position;
    std::int64_t PerformanceCounter;
};
static_assert(sizeof(SAMPLE_POSITION) == 16);
struct BUFFER_SWITCH {
    std::int64_t Position;
    std::int64_t PerformanceCounter;
    std::uint32_t Index;
    std::uint32_t NotWritten;
};
static_assert(sizeof(BUFFER_SWITCH) == 24);

// AsioInputBuffers / AsioOutputBuffers (1, 2) SET: channel c, half h at Address[c][h]; 0 = not
// used. Then the byte length of every buffer.
// The 64-bit layouts keep their natural 8-byte alignment in a 32-bit build too (where a 64-bit
// integer alone aligns to 4), so both builds agree on sizes and offsets.
template <typename Address>
struct ASIO_BUFFERS {
    alignas(sizeof(Address)) Address Buffers[kAsioChannels][2];
    std::uint32_t BufferBytes;
};
using ASIO_BUFFERS32 = ASIO_BUFFERS<std::uint32_t>;
using ASIO_BUFFERS64 = ASIO_BUFFERS<std::uint64_t>;
static_assert(sizeof(ASIO_BUFFERS32) == 164 && offsetof(ASIO_BUFFERS32, BufferBytes) == 160);
static_assert(sizeof(ASIO_BUFFERS64) == 328 && offsetof(ASIO_BUFFERS64, BufferBytes) == 320);

// AsioEvents (3) SET: event A, B, C, D; 0 = none.
template <typename Handle>
struct ASIO_EVENTS {
    alignas(sizeof(Handle)) Handle Events[4];
};
using ASIO_EVENTS32 = ASIO_EVENTS<std::uint32_t>;
using ASIO_EVENTS64 = ASIO_EVENTS<std::uint64_t>;
static_assert(sizeof(ASIO_EVENTS32) == 16 && sizeof(ASIO_EVENTS64) == 32);

// The event data of an enable (KSEVENTDATA with KSEVENTF_EVENT_HANDLE).
template <typename Handle>
struct EVENT_HANDLE_DATA {
    std::uint32_t NotificationType;
    alignas(sizeof(Handle)) Handle Event;
    Handle Reserved[2];
};
using EVENT_HANDLE_DATA32 = EVENT_HANDLE_DATA<std::uint32_t>;
using EVENT_HANDLE_DATA64 = EVENT_HANDLE_DATA<std::uint64_t>;
static_assert(sizeof(EVENT_HANDLE_DATA32) == kEventDataBytes32);
static_assert(sizeof(EVENT_HANDLE_DATA64) == kEventDataBytes64);

// Minimum data size of a property id for a build with the given pointer size (4 or 8).
constexpr std::uint32_t ControlMinData(std::uint32_t id, std::size_t pointerBytes) {
    if (pointerBytes == 8) {
        if (id == AsioInputBuffers || id == AsioOutputBuffers) return sizeof(ASIO_BUFFERS64);
        if (id == AsioEvents) return sizeof(ASIO_EVENTS64);
    }
    return id < kControlPropertyCount ? kControlProperties[id].MinData : 0;
}
static_assert(ControlMinData(AsioInputBuffers, 4) == sizeof(ASIO_BUFFERS32));
static_assert(ControlMinData(AsioEvents, 4) == sizeof(ASIO_EVENTS32));
static_assert(ControlMinData(DeviceInfo, 4) == sizeof(DEVICE_INFO));
static_assert(ControlMinData(Latencies, 8) == sizeof(LATENCIES));
static_assert(ControlMinData(BufferSizeRange, 4) == sizeof(BUFFER_SIZE_RANGE));
static_assert(ControlMinData(BufferSizeList, 4) == kBufferSizeListHeaderBytes);
static_assert(ControlMinData(DriverAndFirmwareVersion, 4) == sizeof(DRIVER_AND_FIRMWARE_VERSION));
static_assert(ControlMinData(DeviceData, 4) == kSettingsBlockBytes);
static_assert(ControlMinData(MeterLevels, 4) == sizeof(METER_LEVELS));
static_assert(ControlMinData(DacLevel, 4) == sizeof(CHANNEL_VALUE));
static_assert(ControlMinData(OutputSource, 4) == sizeof(OUTPUT_SOURCE));
static_assert(ControlMinData(Solo, 4) == sizeof(MASK64));
static_assert(ControlMinData(SpdifSettings, 4) == sizeof(SPDIF_SETTINGS_DATA));
static_assert(ControlMinData(DirectMonitor, 4) == sizeof(DIRECT_MONITOR));
static_assert(ControlMinData(BassManagementParams, 4) == kBassManagementBytes);
static_assert(ControlMinData(SamplePosition, 4) == sizeof(SAMPLE_POSITION));
static_assert(ControlMinData(WaitBufferSwitch, 4) == sizeof(BUFFER_SWITCH));
static_assert(ControlMinData(InputChannelName, 4) == kNameBufferBytes);

}  // namespace protocol
