// The monitor-mixer entries of the machine's dump.

#include <gtest/gtest.h>

#include "mixer_fixture.h"

namespace driver_mixer_test {
namespace {

TEST(MixerDump, ShowsTheSettingsWordsRoutersMetersAndJackPeaks)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    // A fatal assertion inside Boot leaves only that helper, so the test has to return by itself.
    if (HasFatalFailure())
        return;
    board.Hardware()->SetOutputRouting(3, 2);  // inputs 1/2 on outputs 3/4
    board.Hardware()->SetSolo(1ull << 42);  // input 1
    board.Board().connectAnalogInput(0, InputSignal::sine(1000, 0.5));
    // 100 ms holds 100 full periods of the 1 kHz sine, enough for meters and jack peaks to see its
    // crest.
    board.Run(100 * kMillisecond);

    // The entry is copied out of the dump, so the reference s below stays valid.
    const nlohmann::json b = board.pc->dump()["boards"][0];
    const nlohmann::json& s = b["settings"];
    EXPECT_EQ(s["sampleRate"], 44100);
    EXPECT_EQ(s["outputSources"][2], 2);
    EXPECT_EQ(s["soloMask"], 1ull << 42);
    EXPECT_EQ(s["linkMask"], 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(s["swReturnPans"][1], -32768);
    EXPECT_EQ(s["spdif"]["emphasis"], 3);
    ASSERT_EQ(b["mixerWords"].size(), 20u);
    EXPECT_EQ(b["mixerWords"][0], 0x7F7F) << "playback 1 muted by the solo";
    EXPECT_EQ(b["routing"]["analog"], 0x0202 << 2);
    EXPECT_EQ(b["routing"]["select"], 0x10 << 8);
    ASSERT_EQ(b["meters"].size(), 22u);
    // Half of the one-byte full scale, 255 * 0.5 = 127.5, cut to 127.
    EXPECT_EQ(b["meters"][10], 127) << "input 1: a half-scale sine, one byte";
    // In decibels half scale is 20 * log10(0.5) = -6.02. Output 1 has no signal and shows the
    // floor of -144.
    EXPECT_DOUBLE_EQ(b["jackPeaks"]["analog3"].get<double>(), -6.02);
    EXPECT_DOUBLE_EQ(b["jackPeaks"]["analog1"].get<double>(), -144.0);
    EXPECT_TRUE(b["jackPeaks"].contains("digitalRight"));
}

}  // namespace
}  // namespace driver_mixer_test
