// The values a board starts with when no settings block is stored: converters at 0 dB,
// playback 1/2 audible in the monitor mix hard left and right, every hardware input off in the
// mix, all outputs playing the DMA, all channels linked, 44100 Hz and 256-frame buffers.

#include "persist/settings_block.h"

namespace kestrel {
namespace {

constexpr SHORT kLevelUnity = 0;
constexpr SHORT kPanHardLeft = 0x7FFF;
constexpr SHORT kPanHardRight = static_cast<SHORT>(0x8000);
constexpr ULONG kDefaultRate = 44100;
constexpr ULONG kDefaultBufferFrames = 256;
constexpr ULONG kAllLinked = 0xFFFFFFFF;
constexpr ULONG kExternalClockLocked = 1;  // locked, or the internal clock
constexpr ULONG kAudibleSoftwareReturns = 2;  // playback 1 and 2
constexpr SPDIF_SETTINGS_BLOCK kDefaultSpdif = {1, 0, 3, 0, 0};

}  // namespace

void FillDefaultSettings(KESTREL_SETTINGS& settings)
{
    RtlZeroMemory(&settings, sizeof(settings));
    for (ULONG i = 0; i < kSettingsChannels; ++i) {
        // Channel i + 1: odd channels (even i) pan left, even channels right.
        const SHORT pan = (i % 2 == 0) ? kPanHardLeft : kPanHardRight;
        settings.AdcLevel[i] = kLevelUnity;
        settings.DacLevel[i] = kLevelUnity;
        settings.InputMixerLevel[i] = kLevelOff;
        settings.InputMixerPan[i] = pan;
        settings.SwReturnLevel[i] = i < kAudibleSoftwareReturns ? kLevelUnity : kLevelOff;
        settings.SwReturnPan[i] = pan;
    }
    settings.SampleRate = kDefaultRate;
    settings.BufferSize = kDefaultBufferFrames;
    settings.LinkMask[0] = kAllLinked;
    settings.LinkMask[1] = kAllLinked;
    settings.ExternalClockStatus = kExternalClockLocked;
    settings.Spdif = kDefaultSpdif;
}

}  // namespace kestrel
