#pragma once
// The per-board settings block: every user setting of one board in 232 bytes. The same bytes are
// stored in the registry value "MIXER SETTINGS", returned whole to user mode and kept in settings
// files, so the layout is fixed byte for byte (little-endian, no implicit padding).

#include <ntddk.h>

namespace kestrel {

constexpr ULONG kSettingsChannels = 10;

#pragma pack(push, 1)
struct SPDIF_SETTINGS_BLOCK {
    UCHAR Mode;            // 1 = consumer, anything else = professional
    UCHAR DataType;        // 0 = audio, non-zero = non-audio
    UCHAR Emphasis;        // 3 = not indicated, 2 = 50/15 us (professional also 0 = J.17, 1 = none)
    UCHAR CopyProtection;  // 0 = no copy management, 1 = managed
    UCHAR Generation;      // with CopyProtection = 1: 1 = copy, 0 = original
};

struct KESTREL_SETTINGS {
    SHORT AdcLevel[kSettingsChannels];             //   0: converter input levels, 1/256 dB
    SHORT DacLevel[kSettingsChannels];             //  20: converter output levels
    SHORT InputMixerLevel[kSettingsChannels];      //  40: monitor-mixer level of hardware inputs
    SHORT InputMixerPan[kSettingsChannels];        //  60
    SHORT SwReturnLevel[kSettingsChannels];        //  80: monitor-mixer level of playback channels
    SHORT SwReturnPan[kSettingsChannels];          // 100
    SHORT MixerOutputLevel[2];                     // 120: left, right
    USHORT OutputSource[kSettingsChannels];        // 124: routing code per output
    SHORT SyncSource;                              // 144: clock source 0..3
    USHORT Padding146;                             // 146
    ULONG SampleRate;                              // 148
    ULONG BufferSize;                              // 152: ASIO buffer size in frames
    ULONG Reserved156;                             // 156
    ULONG SoloMask[2];                             // 160: low word, high word
    ULONG MuteMask[2];                             // 168: requested mutes
    ULONG LinkMask[2];                             // 176
    ULONG EffectiveMuteMask[2];                    // 184: what the hardware is programmed with
    ULONG ExternalClockStatus;                     // 192: lock state
    ULONG OutputDim;                               // 196
    ULONG OutputMute;                              // 200
    ULONG DirectMonitorDisable;                    // 204
    SPDIF_SETTINGS_BLOCK Spdif;                    // 208
    UCHAR Padding213[3];                           // 213
    ULONG InputInversionMask;                      // 216: capture phase inversion by slot
    ULONG SpdifSource;                             // 220
    ULONG Channel910Source;                        // 224
    ULONG Reserved228;                             // 228
};
#pragma pack(pop)

constexpr ULONG kSettingsBlockSize = 232;
static_assert(sizeof(KESTREL_SETTINGS) == kSettingsBlockSize);
static_assert(offsetof(KESTREL_SETTINGS, OutputSource) == 124);
static_assert(offsetof(KESTREL_SETTINGS, SampleRate) == 148);
static_assert(offsetof(KESTREL_SETTINGS, SoloMask) == 160);
static_assert(offsetof(KESTREL_SETTINGS, ExternalClockStatus) == 192);
static_assert(offsetof(KESTREL_SETTINGS, Spdif) == 208);
static_assert(offsetof(KESTREL_SETTINGS, InputInversionMask) == 216);
static_assert(offsetof(KESTREL_SETTINGS, Reserved228) == 228);

// Level value meaning "off" in every level field.
constexpr SHORT kLevelOff = -32768;

// Reads a 64-bit mask stored as low word, high word.
inline ULONGLONG ReadMask64(const ULONG (&words)[2]) {
    return static_cast<ULONGLONG>(words[0]) | (static_cast<ULONGLONG>(words[1]) << 32);
}
inline void WriteMask64(ULONG (&words)[2], ULONGLONG mask) {
    words[0] = static_cast<ULONG>(mask);
    words[1] = static_cast<ULONG>(mask >> 32);
}

// Fills the block with the values a board starts with when nothing is stored.
void FillDefaultSettings(KESTREL_SETTINGS& settings);

}  // namespace kestrel
