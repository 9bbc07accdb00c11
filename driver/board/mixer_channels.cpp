// Per-model channel table of the monitor mixer and routing.
//
// Orvik Weir and Orvik Ford accept more channels when setting than when reading back (playback
// sources 3-8 and their routing on the Weir, routing of outputs 9 and 10 on the Ford). This is
// kept as the boards have always behaved: the values still reach the hardware, and the whole
// settings block, which clients read to show them, carries them.

#include "board/mixer_channels.h"

#include "board/model_codes.h"

namespace kestrel::mixer {
namespace {

constexpr USHORT kAll = 0x3FF;
constexpr USHORT k12 = 0x003;
constexpr USHORT k12910 = 0x303;
constexpr USHORT k14 = 0x00F;
constexpr USHORT k14910 = 0x30F;
constexpr USHORT k18 = 0x0FF;

constexpr MixerChannels kTable[] = {
    {kModelOrvikTarn, kAll, kAll, kAll, kAll, kAll, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {kModelOrvikTarnR2, kAll, kAll, kAll, kAll, kAll, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {kModelOrvikTdif, kAll, kAll, kAll, kAll, kAll, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {kModelOrvikQlink, kAll, kAll, kAll, kAll, kAll, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {kModelOrvikFell, kAll, kAll, kAll, kAll, kAll, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {kModelOrvikWeir, kAll, k12910, k12910, kAll, k12910, 4, {1, 2, 9, 10}},
    {kModelOrvikFord, k12, k12, k12910, k12910, k12, 2, {1, 2}},
    {kModelOrvikMere, k12910, k12910, k12910, k12910, k12910, 4, {1, 2, 9, 10}},
    {kModelOrvikLoch, k12910, k12910, k12910, k12910, k12910, 4, {1, 2, 9, 10}},
    {kModelOrvikBrook, k14910, k14910, k14910, k14910, k14910, 6, {1, 2, 3, 4, 9, 10}},
    {kModelOrvikBrookR2, k14910, k14910, k14910, k14910, k14910, 6, {1, 2, 3, 4, 9, 10}},
    {kModelVarnockKestrel, k14910, k14910, k14910, k14910, k14910, 6, {1, 2, 3, 4, 9, 10}},
    {kModelOrvikRill, k14, k14, k14, k14, k14, 4, {1, 2, 3, 4}},
    {kModelPellamMerlin, k18, k18, k18, k18, k18, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    {kModelOstrelSaker, k18, k18, k18, k18, k18, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
};

constexpr MixerChannels kNone = {};

}  // namespace

const MixerChannels& MixerChannelsOf(ULONG modelCode)
{
    for (const MixerChannels& row : kTable) {
        if (row.modelCode == modelCode)
            return row;
    }
    return kNone;
}

ULONG DirectMonitorSource(ULONG modelCode, LONG input)
{
    const MixerChannels& row = MixerChannelsOf(modelCode);
    if (input < 0 || static_cast<ULONG>(input) >= row.directInputs)
        return 0;
    return row.directMap[input];
}

}  // namespace kestrel::mixer
