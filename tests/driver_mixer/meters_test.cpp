// Peak meters through GetMeters: levels of what really passes, the hold between two reads, and
// output meters that follow the routing. The meters have eight bits; the signals sit near full
// scale, where one step is below 0.1 dB.

#include <gtest/gtest.h>

#include <thread>

#include "mixer_fixture.h"

namespace driver_mixer_test {
namespace {

// Meter-block entries (1-based, as the control panel numbers them).
constexpr unsigned kInput1 = 1;
constexpr unsigned kPlayback1 = 11;
constexpr unsigned kOutput1 = 21;
constexpr unsigned kOutput2 = 22;
constexpr unsigned kMixerLeft = 31;

class KestrelMeters : public testing::Test {
protected:
    void SetUp() override
    {
        board.Boot();
        if (HasFatalFailure())
            return;
        board.Board().connectAnalogInput(0, InputSignal::sine(997, 0.5));  // -6.02 dB
        board.Play({{0, 0, 0.7, 1000}});                                    // -3.10 dB
        board.Run(kUntilTicksRun);
    }
    std::vector<USHORT> Read()
    {
        std::vector<USHORT> levels(kestrel::kMeterLevelEntries, 0xBEEF);
        EXPECT_EQ(board.Hardware()->GetMeters(levels.data()), STATUS_SUCCESS);
        return levels;
    }

    OneBoard board{BoardModel::Kestrel};
};

TEST_F(KestrelMeters, ShowTheLevelsOfTheSignalsThatReallyPass)
{
    const std::vector<USHORT> m = Read();
    EXPECT_EQ(m[0], 0xBEEF) << "entry 0 is not the board's";
    EXPECT_NEAR(MeterDb(m[kInput1]), -6.02, 0.1);
    EXPECT_EQ(m[kInput1 + 1], 0) << "input 2 is silent";
    EXPECT_NEAR(MeterDb(m[kPlayback1]), -3.10, 0.1);
    EXPECT_NEAR(MeterDb(m[kOutput1]), -3.10, 0.1) << "output 1 plays the DMA";
    EXPECT_NEAR(MeterDb(m[kMixerLeft]), -3.10, 0.1) << "the default mix carries playback 1 on the left";
    EXPECT_EQ(m[kMixerLeft + 1], 0);
}

TEST_F(KestrelMeters, OutputMetersFollowARoutingChange)
{
    ASSERT_EQ(board.Hardware()->SetOutputRouting(1, 2), STATUS_SUCCESS);  // inputs 1/2
    board.Run(3 * kOneTick);
    Read();  // whatever the hold kept from before the change
    board.Run(kOneTick);
    const std::vector<USHORT> m = Read();
    EXPECT_NEAR(MeterDb(m[kOutput1]), -6.02, 0.1);
    EXPECT_EQ(m[kOutput2], 0);
    EXPECT_NEAR(board.JackDbfs(OutputJack::analog(0)), -6.02, 0.1) << "and the jack carries it";
}

TEST_F(KestrelMeters, TheSecondOfTwoReadsHoldsOnlyWhatCameSinceTheFirst)
{
    board.Board().connectAnalogInput(0, InputSignal::silence());
    board.Run(2 * kOneTick);
    const std::vector<USHORT> first = Read();
    EXPECT_NEAR(MeterDb(first[kInput1]), -6.02, 0.1) << "held from before the input went silent";
    const std::vector<USHORT> second = Read();
    EXPECT_EQ(second[kInput1], 0);
    EXPECT_NEAR(MeterDb(second[kPlayback1]), -3.10, 0.1) << "the latest reading is folded in again";
}

TEST_F(KestrelMeters, ReadersAndTheMonitorTickNeverLoseAHeldPeak)
{
    // The tick folds new peaks in while readers take and restart the hold; every read sees the
    // steady playback level, never a half-cleared block.
    std::atomic<bool> low{false};
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            std::vector<USHORT> levels(kestrel::kMeterLevelEntries);
            board.Hardware()->GetMeters(levels.data());
            if (MeterDb(levels[kPlayback1]) < -3.3)
                low = true;
        }
    });
    board.Run(20 * kOneTick);
    reader.join();
    EXPECT_FALSE(low);
}

}  // namespace
}  // namespace driver_mixer_test
