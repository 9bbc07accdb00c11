// The mixer, level and routing properties as the panel library uses them, on the Varnock
// Kestrel and on the two models whose read-backs are narrower than their setters (Orvik Weir,
// Orvik Ford). Every change is saved and announced; the settings block shows what was stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control_client.h"
#include "rig.h"

namespace filters_test {
namespace {

using namespace protocol;

// The lowest 16-bit value stands for silence. Other levels count 256 steps to the decibel, so 768
// is +3 dB and -2560 is -10 dB.
constexpr std::int16_t kOff = -32768;

// Settings-block offsets of the per-channel fields.
constexpr std::size_t kInputMixerLevelOffset = 40;
constexpr std::size_t kSwReturnLevelOffset = 80;
// The per-channel fields are arrays of 16-bit values indexed from 0, while channels count from 1:
// channel 9 of this one lies at 124 + 8 * 2 = 140.
constexpr std::size_t kOutputSourceOffset = 124;
constexpr std::size_t kSampleRateOffset = 148;

// One running board with a client on its control filter. rig is declared before client, so the
// board exists when the filter path is looked up, and the client is destroyed first.
struct Board {
    explicit Board(BoardModel model) : rig(model), client(ControlFilterPaths().at(0))
    {
        // An auto-reset event, initially unsignalled: a successful wait clears it, so the next
        // check needs a new announcement.
        changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        client.enableSettingsChanged(changed);
        readBlock();  // this handle becomes the event target
    }
    ~Board() { CloseHandle(changed); }

    Reply setChannel(std::uint32_t id, std::uint16_t channel, std::int16_t value)
    {
        return client.set(id, CHANNEL_VALUE{channel, value});
    }
    // The stored value, or the Win32 error of the GET (as a negative number) when it fails.
    long getChannel(std::uint32_t id, std::uint16_t channel)
    {
        // The channel starts as 0xFFFF, so the comparison below passes only if the driver wrote
        // the channel it was asked for.
        CHANNEL_VALUE value{0xFFFF, 0};
        const Reply reply = client.get(id, value, channel, kChannelGetInputBytes);
        if (!reply.ok())
            return -static_cast<long>(reply.error);
        EXPECT_EQ(value.Channel, channel);
        return value.Value;
    }
    // Reads the whole block afresh on each call, so it shows what is stored now, and leaves that
    // copy in block for further reads. It also makes this handle the event target again.
    std::int16_t blockShort(std::size_t offset)
    {
        readBlock();
        std::int16_t value;
        std::memcpy(&value, block + offset, sizeof value);
        return value;
    }
    // gtest's ASSERT needs a void function. When it fails it leaves only this function; the caller
    // goes on with the old contents of block.
    void readBlock() { ASSERT_TRUE(client.get(DeviceData, block, sizeof block).ok()); }

    Rig rig;
    ControlClient client;
    HANDLE changed = nullptr;
    unsigned char block[kSettingsBlockBytes] = {};
};

// ERROR_GEN_FAILURE is 31, so a refused GET shows as -31. A stored level of -31 would look the
// same, so test values have to avoid it.
constexpr long kRefused = -static_cast<long>(ERROR_GEN_FAILURE);

struct LevelCase {
    std::uint32_t id;
    std::uint16_t channel;
    std::int16_t value;
    long readBack;
};

// Values past a limit are clamped, not refused: 5120 / 256 = 20 dB comes back as 4608 / 256 = 18
// dB. The pan values and the off level pass through unchanged.
TEST(KestrelMixerProperties, EveryLevelAndPanIsStoredAndReadBackAsTheBoardKeepsIt)
{
    Board kestrel(BoardModel::Kestrel);
    const LevelCase cases[] = {
        {DacLevel, 1, 768, 0},                 // +3 dB is stored as 0 dB
        {DacLevel, 4, -1280, -1280},
        {AdcLevel, 2, 5120, 4608},             // +20 dB is held at +18 dB
        {AdcLevel, 8, -2560, -2560},
        {InputMixerLevel, 3, -2560, -2560},
        {InputMixerLevel, 9, -512, -512},
        {InputMixerPan, 10, 12800, 12800},
        {SwReturnMixerLevel, 4, -768, -768},
        {SwReturnMixerPan, 2, -12800, -12800},
        {MixerOutputLevel, 1, -384, -384},
        {MixerOutputLevel, 2, kOff, kOff},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " channel " + std::to_string(c.channel));
        ASSERT_TRUE(kestrel.setChannel(c.id, c.channel, c.value).ok());
        EXPECT_TRUE(IsSignalled(kestrel.changed));
        EXPECT_EQ(kestrel.getChannel(c.id, c.channel), c.readBack);
    }
    // Channel 3 is at index 2, byte 40 + 4 = 44. The rate below is taken from the block this call
    // has just read, so the call has to come first.
    EXPECT_EQ(kestrel.blockShort(kInputMixerLevelOffset + 2 * 2), -2560);
    std::uint32_t rate = 0;
    std::memcpy(&rate, kestrel.block + kSampleRateOffset, sizeof rate);
    EXPECT_EQ(rate, 44100u);
}

TEST(KestrelMixerProperties, ChannelsTheModelDoesNotTakeAreIgnoredOnSetAndRefusedOnGet)
{
    Board kestrel(BoardModel::Kestrel);
    // Channel 5's slot is compared with its earlier contents, because an ignored SET reports
    // success and only the stored value shows that nothing changed.
    const std::int16_t before = kestrel.blockShort(kInputMixerLevelOffset + 4 * 2);
    EXPECT_TRUE(kestrel.setChannel(InputMixerLevel, 11, -1024).ok());
    EXPECT_TRUE(IsSignalled(kestrel.changed)) << "the block is saved and announced anyway";
    EXPECT_TRUE(kestrel.setChannel(InputMixerLevel, 5, -1024).ok());
    EXPECT_EQ(kestrel.blockShort(kInputMixerLevelOffset + 4 * 2), before);
    EXPECT_EQ(kestrel.getChannel(InputMixerLevel, 5), kRefused);
    EXPECT_EQ(kestrel.getChannel(InputMixerLevel, 11), kRefused);
    EXPECT_EQ(kestrel.getChannel(DacLevel, 9), kRefused) << "converter levels read back 1 to 8";
    EXPECT_EQ(kestrel.getChannel(MixerOutputLevel, 3), kRefused);
}

TEST(KestrelMixerProperties, RoutingMasksAndSingleValuesReadBackWhatWasSet)
{
    Board kestrel(BoardModel::Kestrel);
    // The fields are source, channel and flag. The GET names its channel in the request input,
    // which is why it needs the longer input size.
    ASSERT_TRUE(kestrel.client.set(OutputSource, OUTPUT_SOURCE{6, 3, 1}).ok());
    OUTPUT_SOURCE source{};
    ASSERT_TRUE(kestrel.client.get(OutputSource, source, 3, kChannelGetInputBytes).ok());
    EXPECT_EQ(source.Source, 6u);
    EXPECT_EQ(source.Channel, 3u);
    EXPECT_EQ(source.Flag, 1u);
    EXPECT_FALSE(kestrel.client.get(OutputSource, source, 5, kChannelGetInputBytes).ok());

    for (std::uint32_t id : {Solo, Mute, Link}) {
        SCOPED_TRACE("mask " + std::to_string(id));
        // The two halves carry different bits, 0 and 2 in the low word and 11 in the high one, so
        // swapped or dropped halves would show. The mask is cleared afterwards to keep the later
        // steps free of it.
        ASSERT_TRUE(kestrel.client.set(id, MASK64{0x00000005, 0x00000800}).ok());
        EXPECT_TRUE(IsSignalled(kestrel.changed));
        MASK64 mask{};
        ASSERT_TRUE(kestrel.client.get(id, mask).ok());
        EXPECT_EQ(mask.Low, 5u);
        EXPECT_EQ(mask.High, 0x800u);
        ASSERT_TRUE(kestrel.client.set(id, MASK64{0, 0}).ok());
    }

    struct Single {
        std::uint32_t id;
        std::uint32_t value;
        std::uint32_t readBack;
    };
    // Most entries return what was set. Channel910Source turns 7 into 1, while InputInversion
    // keeps its separate bits, 0x5.
    const Single singles[] = {{OutDim, 1, 1},          {OutMute, 1, 1},     {InputInversion, 0x5, 0x5},
                              {Channel910Source, 7, 1}, {SpdifSource, 0, 0}, {DirectMonitorDisable, 1, 1}};
    for (const Single& s : singles) {
        SCOPED_TRACE("id " + std::to_string(s.id));
        ASSERT_TRUE(kestrel.client.set(s.id, s.value).ok());
        EXPECT_EQ(kestrel.client.value(s.id), s.readBack);
    }
    EXPECT_EQ(kestrel.client.value(ExternalClockStatus), 1u);

    const SPDIF_SETTINGS_DATA spdif = {{0, 1, 2, 1, 1}};
    ASSERT_TRUE(kestrel.client.set(SpdifSettings, spdif).ok());
    SPDIF_SETTINGS_DATA readBack{};
    ASSERT_TRUE(kestrel.client.get(SpdifSettings, readBack).ok());
    EXPECT_EQ(std::memcmp(&spdif, &readBack, sizeof spdif), 0);

    unsigned char bass[kBassManagementBytes];
    // Since 7 is odd, the pattern repeats only after 256 bytes, so shifted or swapped bytes would
    // fail the comparison.
    for (unsigned i = 0; i < sizeof bass; ++i)
        bass[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(kestrel.client.set(BassManagementParams, bass, sizeof bass).ok());
    unsigned char bassBack[kBassManagementBytes] = {};
    ASSERT_TRUE(kestrel.client.get(BassManagementParams, bassBack, sizeof bassBack).ok());
    EXPECT_EQ(std::memcmp(bass, bassBack, sizeof bass), 0);
}

TEST(KestrelMixerProperties, DirectMonitorSetsOrSilencesTheMappedInputUnlessDisabled)
{
    Board kestrel(BoardModel::Kestrel);
    // A known level first, so that the off value read below must come from the direct monitor
    // request.
    ASSERT_TRUE(kestrel.setChannel(InputMixerLevel, 9, -512).ok());
    // ASIO input 4 is mixer input 9 on this board; state 0 turns it off.
    ASSERT_TRUE(kestrel.client.set(DirectMonitor, DIRECT_MONITOR{4, 0, -1024, 0, 0}).ok());
    EXPECT_EQ(kestrel.getChannel(InputMixerLevel, 9), kOff);
    // ASIO input 0 maps to mixer input 1. With state 1 the request's level and pan are both
    // written there; in the request above, state 0 made its level of -1024 irrelevant.
    ASSERT_TRUE(kestrel.client.set(DirectMonitor, DIRECT_MONITOR{0, 0, -2048, 1, 256}).ok());
    EXPECT_EQ(kestrel.getChannel(InputMixerLevel, 1), -2048);
    EXPECT_EQ(kestrel.getChannel(InputMixerPan, 1), 256);

    ASSERT_TRUE(kestrel.client.set(DirectMonitorDisable, std::uint32_t{1}).ok());
    // The request still succeeds while disabled, so only the unchanged level shows that it had no
    // effect.
    ASSERT_TRUE(kestrel.client.set(DirectMonitor, DIRECT_MONITOR{0, 0, -4096, 1, 0}).ok());
    EXPECT_EQ(kestrel.getChannel(InputMixerLevel, 1), -2048) << "ignored while disabled";
}

// Two handles are open on one filter, each with its own event. Constructing the board made its
// handle the target, and the meter read then moves the target to the second handle.
TEST(KestrelMixerProperties, MeterReadsLeaveTheFirstEntryAndMakeTheReaderTheEventTarget)
{
    Board kestrel(BoardModel::Kestrel);
    ControlClient meters(ControlFilterPaths().at(0));
    HANDLE meterEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(meters.enableSettingsChanged(meterEvent).ok());
    unsigned char levels[sizeof(METER_LEVELS)];
    // The fill marks bytes the driver leaves alone: the reply counts 66 bytes, yet the first two
    // keep 0x5A.
    std::memset(levels, 0x5A, sizeof levels);
    const Reply reply = meters.get(MeterLevels, levels, sizeof levels);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.bytes, 66u);
    EXPECT_EQ(levels[0], 0x5A);
    EXPECT_EQ(levels[1], 0x5A);
    // The remaining entries are little-endian 16-bit words, none above 32640 (0x7F80).
    for (unsigned i = 2; i < sizeof levels; i += 2)
        EXPECT_LE(levels[i] | (levels[i + 1] << 8), 32640) << i;

    // The change is made through the first handle but announced to the handle that read last.
    // Reading the settings block through the board here would take the target back.
    ASSERT_TRUE(kestrel.setChannel(InputMixerLevel, 1, -256).ok());
    EXPECT_TRUE(IsSignalled(meterEvent));
    EXPECT_FALSE(IsSignalled(kestrel.changed));
    CloseHandle(meterEvent);
}

// Channel 5 is checked in the block at 80 + 4 * 2 = 88, since its GET is refused. Channel 9 does
// read back, so the gap is not simply an upper limit.
TEST(ReadBackAsymmetry, WeirStoresSoftwareReturnFiveButDoesNotReadItBack)
{
    Board weir(BoardModel::Weir);
    ASSERT_TRUE(weir.setChannel(SwReturnMixerLevel, 5, -1536).ok());
    EXPECT_EQ(weir.blockShort(kSwReturnLevelOffset + 4 * 2), -1536);
    EXPECT_EQ(weir.getChannel(SwReturnMixerLevel, 5), kRefused);
    ASSERT_TRUE(weir.setChannel(SwReturnMixerLevel, 9, -1536).ok());
    EXPECT_EQ(weir.getChannel(SwReturnMixerLevel, 9), -1536);
}

TEST(ReadBackAsymmetry, FordStoresOutputSourceNineButDoesNotReadItBack)
{
    Board ford(BoardModel::Ford);
    ASSERT_TRUE(ford.client.set(OutputSource, OUTPUT_SOURCE{2, 9, 1}).ok());
    EXPECT_EQ(ford.blockShort(kOutputSourceOffset + 8 * 2), 2);
    OUTPUT_SOURCE source{};
    EXPECT_EQ(ford.client.get(OutputSource, source, 9, kChannelGetInputBytes).error,
              static_cast<DWORD>(ERROR_GEN_FAILURE));
    // Output 1 goes through both SET and GET, which shows that the refusal above belongs to
    // channel 9 and not to the property.
    ASSERT_TRUE(ford.client.set(OutputSource, OUTPUT_SOURCE{1, 1, 1}).ok());
    ASSERT_TRUE(ford.client.get(OutputSource, source, 1, kChannelGetInputBytes).ok());
    EXPECT_EQ(source.Source, 1u);
}

}  // namespace
}  // namespace filters_test
