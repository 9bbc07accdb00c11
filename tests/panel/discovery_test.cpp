// Discovery of the boards, open counting, re-discovery and the long-path choice, through
// libkestrelpnl.so on a booted machine.
#include <algorithm>
#include <string>

#include "panel_fixture.h"
#include "win32/connection.h"

namespace panel_test {
namespace {

using namespace protocol;

// One board more than the library takes, so the limit of four shows up as a board left out.
class FiveBoards : public PanelTest {
protected:
    FiveBoards() : PanelTest(std::vector<BoardModel>(5, BoardModel::Kestrel)) {}
};

TEST_F(FiveBoards, OnlyTheFirstFourControlFiltersInEnumerationOrderBecomeDevices)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(depGetNumDevices(), 4);

    // The library opened the first four control-filter paths, in the order SetupAPI gave them.
    std::vector<std::string> controlPaths;
    // The inner connection is asked directly, because the recorder's own interfaces() would count
    // another enumeration. The class also yields paths without the control-filter tag, and the
    // loop skips those.
    for (const auto& record : rig_.connection().inner().interfaces(
             {0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}}))
        if (record.path.find(kControlFilterPathTag) != std::string::npos)
            controlPaths.push_back(record.path);
    ASSERT_EQ(controlPaths.size(), 5u);
    const auto created = rig_.connection().createdPaths();
    // The vectors are compared in order, and the recorder notes a path before it tries to open it.
    // So a fifth attempt, even a failed one, or a swapped pair would break this check.
    EXPECT_EQ(created, std::vector<std::string>(controlPaths.begin(), controlPaths.begin() + 4));
    EXPECT_EQ(rig_.openFileCount(), 4u);

    for (int32_t device = 0; device < 4; ++device) {
        HWDETAILSTRUCT info{};
        ASSERT_EQ(depGetDeviceInfo(device, &info), DEP_ERR_NONE) << device;
        EXPECT_EQ(info.modelCode, kKestrelModelCode);
        EXPECT_EQ(info.inputs, 8);
        EXPECT_EQ(info.outputs, 6);
    }
    // The odd start value of modelCode shows whether a failed call writes it. Index 4 is the first
    // past the four devices, though a fifth board is present, and -1 is the last below them.
    HWDETAILSTRUCT untouched{-1, -1, 0xFFFFFFFF};
    EXPECT_EQ(depGetDeviceInfo(4, &untouched), DEP_ERR_BAD_DEVICE);
    EXPECT_EQ(depGetDeviceInfo(-1, &untouched), DEP_ERR_BAD_DEVICE);
    EXPECT_EQ(untouched.modelCode, 0xFFFFFFFFu);
}

TEST_F(PanelTest, ASecondOpenOnlyCountsAndTheBalancingCloseShutsDown)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    ASSERT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(rig_.connection().enumerations(), 1u) << "the second open does not discover again";
    EXPECT_EQ(rig_.openFileCount(), 1u);

    EXPECT_EQ(close(), DEP_ERR_NONE);
    EXPECT_EQ(depGetNumDevices(), 1);
    // The first close only takes the count from 2 to 1, so the handle stays open and device 0
    // still answers below.
    EXPECT_EQ(rig_.openFileCount(), 1u);
    HWDETAILSTRUCT info{};
    EXPECT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_NONE);

    EXPECT_EQ(close(), DEP_ERR_NONE);
    EXPECT_EQ(depGetNumDevices(), 0);
    EXPECT_EQ(rig_.openFileCount(), 0u);
    EXPECT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_BAD_DEVICE);
    // Setters follow the same rule as queries: after the shutdown device 0 is out of range,
    // whatever the channel.
    EXPECT_EQ(depSetDACLevel(0, 1, 0.0f), DEP_ERR_BAD_DEVICE);

    // Open again: a fresh discovery.
    ASSERT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(rig_.connection().enumerations(), 2u);
    EXPECT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_NONE);
}

TEST_F(PanelTest, ACloseWithoutAnOpenDoesNotKeepTheNextOpenFromFindingTheBoards)
{
    // These closes go straight to the library and not through the fixture's close(). That would
    // take opens_ to -2, the open() below would raise it to only -1, and the fixture's destructor
    // would then leave the library open for the next test.
    EXPECT_EQ(depCloseDevices(), DEP_ERR_NONE);
    EXPECT_EQ(depCloseDevices(), DEP_ERR_NONE);
    ASSERT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(depGetNumDevices(), 1);
    EXPECT_EQ(rig_.openFileCount(), 1u);
}

TEST_F(PanelTest, NoBoardFoundIsUnavailableButTheOpenStillCounts)
{
    // While hidden, the recorder answers a discovery with an empty list but still counts it, which
    // is what the enumeration check below relies on.
    rig_.connection().hideInterfaces(true);
    EXPECT_EQ(open(), DEP_ERR_UNAVAILABLE);
    EXPECT_EQ(depGetNumDevices(), 0);
    // Counted: the second open does not look again, even though a board is now there.
    rig_.connection().hideInterfaces(false);
    EXPECT_EQ(open(), DEP_ERR_UNAVAILABLE);
    // Still the one enumeration of the first open. The second open returned the same error from
    // the kept state, without looking.
    EXPECT_EQ(rig_.connection().enumerations(), 1u);
    // Two closes are needed because the failed opens counted too. Only with the count back at zero
    // does the next open discover, and it then finds the board.
    close();
    close();
    EXPECT_EQ(open(), DEP_ERR_NONE);
    EXPECT_EQ(depGetNumDevices(), 1);
}

// Interface paths are kept whole, whatever their length: a board behind a path longer than 254
// characters is opened under its full path and answers.
TEST_F(PanelTest, AnInterfacePathLongerThanAFixedSlotIsOpenedWhole)
{
    // The recorder adds this suffix to each path it lists and takes it off again before the
    // machine sees the path. The library therefore handles a path of more than 300 characters
    // while the machine still finds the real interface.
    rig_.connection().lengthenPaths(std::string(300, 'x'));
    ASSERT_EQ(open(), DEP_ERR_NONE);
    ASSERT_EQ(depGetNumDevices(), 1);
    const auto created = rig_.connection().createdPaths();
    ASSERT_EQ(created.size(), 1u);
    // More than 300 characters means that the real path is there in front of the suffix, and the
    // check after it shows that the end was not cut.
    EXPECT_GT(created[0].size(), 300u);
    EXPECT_TRUE(created[0].ends_with(std::string(300, 'x')));
    HWDETAILSTRUCT info{};
    ASSERT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_NONE);
    EXPECT_EQ(info.modelCode, kKestrelModelCode);
}

TEST_F(PanelTest, ARefusedEventEnableIsReportedToTheDebuggerAndTheBoardStaysUsable)
{
    // Both steps must come before the open: the output is cleared so that only this open's
    // messages are counted, and the refusal has to be in place when the library enables its event.
    win32::clearDebugOutput();
    rig_.connection().refuse(kIoctlKsEnableEvent, SettingsChanged);
    ASSERT_EQ(open(), DEP_ERR_NONE);
    const auto output = win32::debugOutput();
    // std::count compares whole messages, so the text must match exactly, line end included, and
    // appear once for the one board.
    EXPECT_EQ(std::count(output.begin(), output.end(), "Register device change events failed!!!\n"), 1);
    EXPECT_EQ(depSetDACLevel(0, 2, -3.0f), DEP_ERR_NONE);
}

TEST_F(PanelTest, DeviceDataOfANonexistentDeviceGivesTheDefaultsAndDiscoversAgain)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    // This resets the recorder's counts, so the checks at the end see only what the failed read
    // caused and not the first open.
    rig_.connection().clear();
    DEVICE_DATA data;
    // A fill that matches none of the defaults tells a field that was written from one that was
    // left alone.
    std::memset(&data, 0x5A, sizeof data);
    // A device number out of range gives the I/O error here, not DEP_ERR_BAD_DEVICE as in
    // depGetDeviceInfo, and the defaults are filled in all the same.
    EXPECT_EQ(depGetDeviceData(5, &data), DEP_ERR_IO_FAILED);

    EXPECT_EQ(data.sampleRate, 44100);
    EXPECT_EQ(data.bufferSize, 256);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(data.adcLevel[i], -144.0f);
        EXPECT_EQ(data.dacLevel[i], -144.0f);
        EXPECT_EQ(data.inputMixerLevel[i], -144.0f);
        EXPECT_EQ(data.swReturnMixerLevel[i], -144.0f);
        // The default pans alternate from one end to the other: index 0 is 127, index 1 is -127,
        // index 2 is 127 again.
        EXPECT_EQ(data.inputMixerPan[i], i % 2 == 0 ? 127.0f : -127.0f) << i;
        EXPECT_EQ(data.swReturnMixerPan[i], i % 2 == 0 ? 127.0f : -127.0f) << i;
        EXPECT_EQ(data.outputSource[i], 0);
    }
    EXPECT_EQ(data.mixerOutputLevel[1], -144.0f);
    const SPDIF_SETTINGS spdif = data.spdifSettings;
    EXPECT_EQ((std::vector<int>{spdif.mode, spdif.dataType, spdif.emphasis, spdif.scms1, spdif.scms2}),
              (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(data.syncSource, 0);
    // An OR is zero only if each operand is zero, so one check covers four fields, and a field
    // still holding the fill would show.
    EXPECT_EQ(data.soloLo | data.muteHi | data.linkLo | data.combinedMaskHi, 0u);
    EXPECT_EQ(data.clockStatus | data.outDim | data.outMute | data.asioDmDisable, 0);
    EXPECT_EQ(data.inputInversion | data.spdifSource | data.channel910Source, 0);
    // The gaps are not written.
    EXPECT_EQ(data.reserved270[0], 0x5A);
    EXPECT_EQ(data.reserved333[2], 0x5A);

    // The devices were closed, found again and reopened; the open count is kept.
    EXPECT_EQ(rig_.connection().enumerations(), 1u);
    // One path opened since clear(), with one file open in all, means that the old handle was
    // closed and not left beside the new one.
    EXPECT_EQ(rig_.connection().createdPaths().size(), 1u);
    EXPECT_EQ(rig_.openFileCount(), 1u);
    EXPECT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
    // A single close is enough, since the re-discovery did not add to the open count.
    close();
    EXPECT_EQ(rig_.openFileCount(), 0u);
}

// The two models differ, so the model code tells which board answers under a given number.
class TwoBoards : public PanelTest {
protected:
    TwoBoards() : PanelTest({BoardModel::Kestrel, BoardModel::Tarn}) {}
};

TEST_F(TwoBoards, AFailedDeviceDataReadAfterABoardWasPulledLeavesTheRemainingBoards)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    ASSERT_EQ(depGetNumDevices(), 2);
    // The library still holds two devices after this. It is the failed read below that makes it
    // discover again and renumber what is left.
    ASSERT_TRUE(rig_.pull(0));

    DEVICE_DATA data{};
    EXPECT_EQ(depGetDeviceData(0, &data), DEP_ERR_IO_FAILED);
    ASSERT_EQ(depGetNumDevices(), 1);
    HWDETAILSTRUCT info{};
    ASSERT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_NONE);
    EXPECT_EQ(info.modelCode, 0x1214205Bu) << "the second board is device 0 now";
    EXPECT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
}

TEST_F(PanelTest, ReadsCopyTheDriversRecordsAndAReadOfDeviceDataConvertsTheSettingsBlock)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    DRIVER_VERSION_INFO version{};
    ASSERT_EQ(depGetDriverAndFirmwareVersion(0, &version), DEP_ERR_NONE);
    EXPECT_EQ(version.build, kDriverBuildNumber);
    EXPECT_EQ(version.zero, 0u);
    // Filled with ones, so that the zeros checked below can only come from the call.
    std::memset(&version, 0xFF, sizeof version);
    EXPECT_EQ(depGetDriverAndFirmwareVersion(3, &version), DEP_ERR_BAD_DEVICE);
    EXPECT_EQ(version.major | version.build | version.firmware[2], 0u) << "zeroed before the device check";

    EXPECT_EQ(depCallCustomFunc(0, 7), DEP_ERR_IO_FAILED) << "the driver wants 16 bytes for this id";

    // Channels count from 1 in the calls and from 0 in the arrays: DAC channel 1 reads back as
    // dacLevel[0] and ADC channel 2 as adcLevel[1].
    ASSERT_EQ(depSetDACLevel(0, 1, -6.0f), DEP_ERR_NONE);
    ASSERT_EQ(depSetADCLevel(0, 2, 3.5f), DEP_ERR_NONE);
    ASSERT_EQ(depSetSampleRate(0, 48000), DEP_ERR_NONE);
    DEVICE_DATA data;
    std::memset(&data, 0x5A, sizeof data);
    ASSERT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
    // Exact comparison works because the driver holds levels in steps of 1/256: -6.0 is -1536
    // steps and converts back without rounding.
    EXPECT_EQ(data.dacLevel[0], -6.0f);
    EXPECT_EQ(data.adcLevel[1], 3.5f);
    EXPECT_EQ(data.sampleRate, 48000);
    EXPECT_EQ(data.reserved270[1], 0x5A);
    // One GET of the whole block, framed as a 32-byte property request.
    auto reads = rig_.connection().requestsFor(DeviceData, kPropertyGet);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().input.size(), 32u);
    EXPECT_EQ(reads.back().data.size(), kSettingsBlockBytes);
}

// Each setting lands in its own DEVICE_DATA field: a field read from the wrong place of the
// settings block would show another setting's value.
TEST_F(PanelTest, EverySettingMadeThroughTheLibraryReadsBackInItsDeviceDataField)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    // Levels and pans each get a value of their own, so a value that turns up in the wrong field
    // cannot pass for the right one.
    ASSERT_EQ(depSetInputMixerLevel(0, 3, -10.0f), DEP_ERR_NONE);
    ASSERT_EQ(depSetInputMixerPan(0, 4, -0.5f), DEP_ERR_NONE);
    ASSERT_EQ(depSetSWReturnMixerLevel(0, 1, -7.5f), DEP_ERR_NONE);
    ASSERT_EQ(depSetSWReturnMixerPan(0, 2, 12.0f), DEP_ERR_NONE);
    ASSERT_EQ(depSetMixerOutputLevel(0, 2, -1.25f), DEP_ERR_NONE);
    ASSERT_EQ(depSetOutputSource(0, 2, 5), DEP_ERR_NONE);
    ASSERT_EQ(depSetSyncSource(0, 0), DEP_ERR_NONE);
    // Mute first: a group with an active solo keeps its mutes as the solo sets them.
    ASSERT_EQ(depSetMute(0, 0x30, 0), DEP_ERR_NONE);
    // Solo, mute and link use separate bits, 0x3, 0x30 and 0x300, so that mixed-up mask words
    // would show.
    ASSERT_EQ(depSetSolo(0, 0x3, 0), DEP_ERR_NONE);
    ASSERT_EQ(depSetLink(0, 0x300, 0), DEP_ERR_NONE);
    ASSERT_EQ(depSetOutDim(0, 1), DEP_ERR_NONE);
    ASSERT_EQ(depSetAsioDmDisable(0, 1), DEP_ERR_NONE);
    // Mode, emphasis and scms1 differ here from the defaults 1, 1, 1, 0, 0 that a failed read
    // gives.
    ASSERT_EQ(depSetSpdifSettings(0, SPDIF_SETTINGS{0, 1, 2, 1, 0}), DEP_ERR_NONE);
    DEVICE_DATA data{};
    ASSERT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
    EXPECT_EQ(data.inputMixerLevel[2], -10.0f);
    EXPECT_EQ(data.inputMixerPan[3], -0.5f);
    EXPECT_EQ(data.swReturnMixerLevel[0], -7.5f);
    EXPECT_EQ(data.swReturnMixerPan[1], 12.0f);
    EXPECT_EQ(data.mixerOutputLevel[1], -1.25f);
    EXPECT_EQ(data.outputSource[1], 5);
    EXPECT_EQ(data.soloLo, 0x3u);
    EXPECT_EQ(data.muteLo, 0x30u);
    EXPECT_EQ(data.linkLo, 0x300u);
    // 0x0003FFFC is bits 2 to 17. The soloed bits 0 and 1 are clear, and the muted bits 4 and 5
    // lie inside the run.
    EXPECT_EQ(data.combinedMaskLo, 0x0003FFFCu);
    EXPECT_EQ(data.combinedMaskHi, 0x000FFC00u);
    EXPECT_EQ(data.outDim, 1);
    // Never set in this test, so it must stay 0 while its neighbours outDim and asioDmDisable read
    // 1.
    EXPECT_EQ(data.outMute, 0);
    EXPECT_EQ(data.asioDmDisable, 1);
    const SPDIF_SETTINGS spdif = data.spdifSettings;
    EXPECT_EQ((std::vector<int>{spdif.mode, spdif.dataType, spdif.emphasis, spdif.scms1, spdif.scms2}),
              (std::vector<int>{0, 1, 2, 1, 0}));
}

}  // namespace
}  // namespace panel_test
