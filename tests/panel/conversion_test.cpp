// The checks and conversions of the level, pan, routing and value functions, seen in the bytes
// the library sends to the driver and in what it reports back.
#include <cmath>
#include <string>

#include "panel_fixture.h"

namespace panel_test {
namespace {

using namespace protocol;

enum class Setter { Dac, Adc, InputMixer, SwReturnMixer, MixerOutput, InputPan, SwReturnPan };

struct LevelCase {
    const char* name;
    Setter setter;
    int32_t channel;
    float value;
    std::int16_t sent;
};

DEP_ERR Call(Setter setter, int32_t channel, float value)
{
    switch (setter) {
    case Setter::Dac: return depSetDACLevel(0, channel, value);
    case Setter::Adc: return depSetADCLevel(0, channel, value);
    case Setter::InputMixer: return depSetInputMixerLevel(0, channel, value);
    case Setter::SwReturnMixer: return depSetSWReturnMixerLevel(0, channel, value);
    case Setter::MixerOutput: return depSetMixerOutputLevel(0, channel, value);
    case Setter::InputPan: return depSetInputMixerPan(0, channel, value);
    case Setter::SwReturnPan: return depSetSWReturnMixerPan(0, channel, value);
    }
    return DEP_ERR_BAD_VALUE;
}

std::uint32_t IdOf(Setter setter)
{
    constexpr std::uint32_t ids[] = {DacLevel, AdcLevel, InputMixerLevel, SwReturnMixerLevel, MixerOutputLevel,
                                     InputMixerPan, SwReturnMixerPan};
    return ids[static_cast<int>(setter)];
}

class LevelConversion : public PanelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelConversion, SendsTheChannelAndTheFixedPointValue)
{
    const LevelCase& c = GetParam();
    ASSERT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(Call(c.setter, c.channel, c.value), DEP_ERR_NONE);
    const auto data = lastSet<CHANNEL_VALUE>(IdOf(c.setter));
    EXPECT_EQ(data.Channel, static_cast<std::uint16_t>(c.channel));
    EXPECT_EQ(data.Value, c.sent);
    const auto sent = rig_.connection().requestsFor(IdOf(c.setter), kPropertySet);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input.size(), 32u);
}

const LevelCase kLevelCases[] = {
    {"Dac200dBIsClampedTo127", Setter::Dac, 1, 200.0f, 32512},
    {"Dac127dB", Setter::Dac, 2, 127.0f, 32512},
    {"DacMinus127dBIsTheLowestLevel", Setter::Dac, 3, -127.0f, -32512},
    {"DacJustBelowMinus127dBIsOff", Setter::Dac, 4, -127.01f, -32768},
    {"DacMinus128dBIsOff", Setter::Dac, 5, -128.0f, -32768},
    {"DacMinus6dB", Setter::Dac, 10, -6.0f, -1536},
    {"DacFractionsTruncateTowardZero", Setter::Dac, 1, -0.999f, -255},
    {"AdcPlus6dB", Setter::Adc, 8, 6.0f, 1536},
    {"AdcNotANumberIsOff", Setter::Adc, 1, NAN, -32768},
    {"InputMixerPlus6dBIsClampedTo0", Setter::InputMixer, 1, 6.0f, 0},
    {"InputMixerMinus20dB", Setter::InputMixer, 10, -20.0f, -5120},
    {"SwReturnMixerMinus128dBIsOff", Setter::SwReturnMixer, 3, -128.0f, -32768},
    {"MixerOutputChannel2Plus1dBIsClampedTo0", Setter::MixerOutput, 2, 1.0f, 0},
    {"Pan127IsFullLeft", Setter::InputPan, 1, 127.0f, 32766},
    {"Pan200IsFullLeft", Setter::InputPan, 2, 200.0f, 32766},
    {"PanMinus127IsFullRight", Setter::InputPan, 3, -127.0f, -32768},
    {"PanMinus200IsFullRight", Setter::SwReturnPan, 3, -200.0f, -32768},
    {"PanHalf", Setter::InputPan, 4, 0.5f, 128},
    {"Pan126Point9TruncatesBelowFullLeft", Setter::SwReturnPan, 9, 126.9f, 32486},
    {"PanChannelBitsAbove16AreIgnored", Setter::InputPan, 0x10005, -1.0f, -256},
};

INSTANTIATE_TEST_SUITE_P(Levels, LevelConversion, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelTest, ChannelsOutsideTheirRangeAreRefusedBeforeAnythingIsSent)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    rig_.connection().clear();
    struct Refused {
        Setter setter;
        int32_t channel;
    } refused[] = {{Setter::Dac, 0}, {Setter::Dac, 11}, {Setter::Adc, -1}, {Setter::InputMixer, 11},
                   {Setter::SwReturnMixer, 0}, {Setter::MixerOutput, 3}, {Setter::MixerOutput, 0},
                   {Setter::InputPan, 11}, {Setter::SwReturnPan, 0x10000}};
    for (const auto& r : refused)
        EXPECT_EQ(Call(r.setter, r.channel, 0.0f), DEP_ERR_BAD_CHANNEL) << static_cast<int>(r.setter) << " " << r.channel;
    float level = 99.0f;
    EXPECT_EQ(depGetDACLevel(0, 11, &level), DEP_ERR_BAD_CHANNEL);
    EXPECT_EQ(depGetMixerOutputLevel(0, 3, &level), DEP_ERR_BAD_CHANNEL);
    EXPECT_EQ(level, 99.0f);
    EXPECT_TRUE(rig_.connection().requests().empty());
    // The device is checked first.
    EXPECT_EQ(depSetMixerOutputLevel(1, 3, 0.0f), DEP_ERR_BAD_DEVICE);
}

TEST_F(PanelTest, ALevelReadReturnsTheStoredLevelInDecibels)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    ASSERT_EQ(depSetDACLevel(0, 3, -6.0f), DEP_ERR_NONE);
    float level = 0.0f;
    ASSERT_EQ(depGetDACLevel(0, 3, &level), DEP_ERR_NONE);
    EXPECT_EQ(level, -6.0f);
    // A 40-byte property input with the channel as int32 at byte 24.
    const auto reads = rig_.connection().requestsFor(DacLevel, kPropertyGet);
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(reads[0].input.size(), 40u);
    std::int32_t channel = 0;
    std::memcpy(&channel, reads[0].input.data() + 24, sizeof channel);
    EXPECT_EQ(channel, 3);

    ASSERT_EQ(depSetADCLevel(0, 1, -128.0f), DEP_ERR_NONE);
    ASSERT_EQ(depGetADCLevel(0, 0x10001, &level), DEP_ERR_NONE) << "only the low 16 bits of the channel count";
    EXPECT_EQ(level, -128.0f) << "off reads as -128 dB";

    ASSERT_EQ(depSetInputMixerLevel(0, 10, -20.5f), DEP_ERR_NONE);
    ASSERT_EQ(depGetInputMixerLevel(0, 10, &level), DEP_ERR_NONE);
    EXPECT_EQ(level, -20.5f);
    ASSERT_EQ(depSetMixerOutputLevel(0, 2, -3.0f), DEP_ERR_NONE);
    ASSERT_EQ(depGetMixerOutputLevel(0, 2, &level), DEP_ERR_NONE);
    EXPECT_EQ(level, -3.0f);

    // The driver's converter getters stop at channel 8: the request fails and the output stays.
    level = 42.0f;
    EXPECT_EQ(depGetDACLevel(0, 9, &level), DEP_ERR_IO_FAILED);
    EXPECT_EQ(level, 42.0f);
}

TEST_F(PanelTest, OutputSourceChecksTheSourceBeforeTheOutputAndSendsTwelveBytes)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(depSetOutputSource(0, 0, 1), DEP_ERR_BAD_OUTPUT);
    EXPECT_EQ(depSetOutputSource(0, 11, 1), DEP_ERR_BAD_OUTPUT);
    EXPECT_EQ(depSetOutputSource(0, 1, 8), DEP_ERR_BAD_SOURCE);
    EXPECT_EQ(depSetOutputSource(0, 0, 8), DEP_ERR_BAD_SOURCE) << "the source test comes first";
    EXPECT_EQ(depSetOutputSource(0, 1, -1), DEP_ERR_BAD_SOURCE);
    EXPECT_EQ(depSetOutputSource(0, 0, 0x10008), DEP_ERR_BAD_SOURCE);
    EXPECT_TRUE(rig_.connection().requestsFor(OutputSource, kPropertySet).empty());

    depSetOutputSource(0, 4, 0x20003);  // only the low 16 bits of the source count
    auto sent = lastSet<OUTPUT_SOURCE>(OutputSource);
    EXPECT_EQ(sent.Source, 3u);
    EXPECT_EQ(sent.Channel, 4u);
    EXPECT_EQ(sent.Flag, 1u);
    depSetOutputSource(0, 10, 0);
    sent = lastSet<OUTPUT_SOURCE>(OutputSource);
    EXPECT_EQ(sent.Source, 0u);
    EXPECT_EQ(sent.Channel, 10u);
    EXPECT_EQ(sent.Flag, 0u);
}

TEST_F(PanelTest, BoardWideValuesAreCheckedWhereTheyHaveARangeAndSentAsTheyAre)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(depSetSyncSource(0, 4), DEP_ERR_BAD_VALUE);
    EXPECT_EQ(depSetSyncSource(0, -1), DEP_ERR_BAD_VALUE);
    EXPECT_EQ(depSetBufferSize(0, -2), DEP_ERR_BAD_VALUE);
    EXPECT_TRUE(rig_.connection().requestsFor(SyncSource, kPropertySet).empty());
    EXPECT_TRUE(rig_.connection().requestsFor(BufferSize, kPropertySet).empty());

    EXPECT_EQ(depSetSyncSource(0, 3), DEP_ERR_NONE);
    EXPECT_EQ(lastSet<std::int32_t>(SyncSource), 3);
    depSetBufferSize(0, -1);  // a step command
    EXPECT_EQ(lastSet<std::int32_t>(BufferSize), -1);
    depSetSampleRate(0, 1);  // a step command too: no check
    EXPECT_EQ(lastSet<std::int32_t>(SampleRate), 1);

    EXPECT_EQ(depSetMute(0, 0x5, 0x80000000u), DEP_ERR_NONE);
    const auto mask = lastSet<MASK64>(Mute);
    EXPECT_EQ(mask.Low, 0x5u);
    EXPECT_EQ(mask.High, 0x80000000u);
    EXPECT_EQ(depSetSpdifSettings(0, SPDIF_SETTINGS{0, 1, 2, 1, 0}), DEP_ERR_NONE);
    EXPECT_EQ(lastSetData(SpdifSettings), (std::vector<unsigned char>{0, 1, 2, 1, 0}));
    struct Word {
        DEP_ERR (*set)(int32_t, int32_t);
        std::uint32_t id;
    } words[] = {{depSetOutDim, OutDim}, {depSetOutMute, OutMute}, {depSetAsioDmDisable, DirectMonitorDisable},
                 {depSetInputInversion, InputInversion}, {depSetChannel910Source, Channel910Source},
                 {depSetSpdifSource, SpdifSource}};
    for (const auto& word : words) {
        EXPECT_EQ(word.set(0, 1), DEP_ERR_NONE) << word.id;
        EXPECT_EQ(lastSet<std::int32_t>(word.id), 1) << word.id;
        EXPECT_EQ(word.set(2, 1), DEP_ERR_BAD_DEVICE);
    }

    unsigned char params[kBassManagementBytes];
    std::memset(params, 0xEE, sizeof params);
    EXPECT_EQ(depGetBassManagementParams(1, params), DEP_ERR_BAD_DEVICE);
    EXPECT_EQ(params[0] | params[119], 0) << "zeroed first";
}

TEST_F(PanelTest, MeterPeaksBecomeDecibelsAndAFailedReadKeepsTheLastValues)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    std::vector<std::uint16_t> peaks(kMeterCount, 0);
    peaks[0] = 32767;
    peaks[1] = 1;
    peaks[2] = 0;
    peaks[3] = 16384;
    peaks[31] = 32640;
    rig_.connection().overrideMeters(peaks);
    float levels[DEP_METER_COUNT];
    ASSERT_EQ(depGetMeterLevels(0, levels), DEP_ERR_NONE);
    EXPECT_NEAR(levels[0], -0.000265f, 0.00001f);
    EXPECT_NEAR(levels[1], -90.309f, 0.001f);
    EXPECT_EQ(levels[2], -144.0f);
    EXPECT_NEAR(levels[3], -6.0206f, 0.0001f);
    EXPECT_NEAR(levels[31], -0.0339f, 0.0001f);
    EXPECT_EQ(levels[30], -144.0f);

    rig_.connection().refuse(kIoctlKsProperty, MeterLevels);
    float kept[DEP_METER_COUNT];
    std::fill(std::begin(kept), std::end(kept), 7.0f);
    EXPECT_EQ(depGetMeterLevels(0, kept), DEP_ERR_NONE);
    EXPECT_EQ(kept[0], 7.0f);
    EXPECT_EQ(kept[31], 7.0f);

    EXPECT_EQ(depGetMeterLevels(1, kept), DEP_ERR_BAD_DEVICE);
    for (float level : kept)
        EXPECT_EQ(level, -144.0f);
}

TEST_F(PanelTest, AnIdleBoardsMetersReadAsNoSignal)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    float levels[DEP_METER_COUNT];
    std::fill(std::begin(levels), std::end(levels), 7.0f);
    ASSERT_EQ(depGetMeterLevels(0, levels), DEP_ERR_NONE);
    const auto reads = rig_.connection().requestsFor(MeterLevels, kPropertyGet);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].data.size(), 66u);
    for (float level : levels)
        EXPECT_EQ(level, -144.0f);
}

}  // namespace
}  // namespace panel_test
