// SettingsChanged from the periodic clock check: an external clock source without a signal is
// announced at every clock check (eleven monitor ticks of 50 ms), and the event stops once the
// board is back on its internal clock.
#include <gtest/gtest.h>

#include <vector>

#include "control_client.h"
#include "rig.h"

namespace filters_test {
namespace {

using namespace protocol;

constexpr unsigned kStepMs = 50;

// The times (in steps from the start) at which the event was found signalled.
std::vector<unsigned> SignalledSteps(Rig& rig, HANDLE event, unsigned steps)
{
    std::vector<unsigned> found;
    for (unsigned step = 1; step <= steps; ++step) {
        rig.runForMs(kStepMs);
        if (IsSignalled(event))
            found.push_back(step);
    }
    return found;
}

TEST(ChangeEvents, AnExternalClockWithoutSignalIsAnnouncedAtEveryClockCheck)
{
    Rig rig(BoardModel::Kestrel);
    ControlClient client(ControlFilterPaths().at(0));
    HANDLE changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(client.enableSettingsChanged(changed).ok());
    unsigned char block[kSettingsBlockBytes];
    ASSERT_TRUE(client.get(DeviceData, block, sizeof block).ok());
    // Past the monitor timer's first due time, so every step below sees whole ticks.
    rig.runForMs(2500);
    (void)IsSignalled(changed);

    ASSERT_TRUE(client.setValue(SyncSource, 1).ok());
    EXPECT_TRUE(IsSignalled(changed)) << "the save";
    const auto external = SignalledSteps(rig, changed, 44);
    // The first check after the switch starts the measurement; from the next one on, every
    // check (eleven steps of 50 ms) finds no lock and says so.
    EXPECT_EQ(external, (std::vector<unsigned>{22, 33, 44}));
    EXPECT_NE(client.value(ExternalClockStatus), 1u);

    ASSERT_TRUE(client.setValue(SyncSource, 0).ok());
    EXPECT_TRUE(IsSignalled(changed)) << "the save";
    const auto internal = SignalledSteps(rig, changed, 44);
    EXPECT_LE(internal.size(), 1u) << "at most the clock check that finds the status back at 1";
    EXPECT_EQ(client.value(ExternalClockStatus), 1u);
    CloseHandle(changed);
}

TEST(ChangeEvents, AHandleThatNeverReadTheSettingsOrMetersHearsNothing)
{
    Rig rig(BoardModel::Kestrel);
    ControlClient listener(ControlFilterPaths().at(0));
    ControlClient writer(ControlFilterPaths().at(0));
    HANDLE changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(listener.enableSettingsChanged(changed).ok());
    ASSERT_TRUE(writer.setValue(SyncSource, 1).ok());
    EXPECT_TRUE(SignalledSteps(rig, changed, 60).empty());
    ASSERT_TRUE(writer.setValue(SyncSource, 0).ok());
    CloseHandle(changed);
}

}  // namespace
}  // namespace filters_test
