// A user-mode client on a booted machine, doing what the panel library and the ASIO driver do:
// enumerate the control filters, open one, read and change board settings, and wait for
// SettingsChanged. Everything goes through SetupAPI, CreateFileA and DeviceIoControl.
#include <gtest/gtest.h>

#include <string>

#include "control_client.h"
#include "rig.h"

namespace filters_test {
namespace {

using namespace protocol;

// Builds each character from two bytes, low byte first, and stops at the first zero unit. A name
// that fills the buffer without a terminator ends at the buffer's end, and the `i + 1` bound keeps
// the second byte of a pair inside the array.
std::u16string NameOf(const unsigned char (&buffer)[kNameBufferBytes])
{
    std::u16string text;
    for (unsigned i = 0; i + 1 < kNameBufferBytes; i += 2) {
        // Bytes 0x41, 0x00 give 0x0041, the letter A. The bytes are unsigned, so a value of 0x80
        // or more is not sign-extended into the other half.
        const char16_t unit = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// Boots two boards for each test. Path 0 is the Kestrel and path 1 the Tarn, the order of the
// constructor's list, and the tests index the paths by it.
class ControlClientTest : public ::testing::Test {
protected:
    ControlClientTest() : rig_({BoardModel::Kestrel, BoardModel::Tarn}) {}

    // Opens the Kestrel's filter on first use and keeps that handle for the rest of the test. A
    // test that has not called this yet holds no handle of the fixture's, which the open-file
    // count in the closing test depends on.
    ControlClient& kestrel()
    {
        if (!kestrel_)
            kestrel_ = std::make_unique<ControlClient>(ControlFilterPaths().at(0));
        return *kestrel_;
    }

    // Declared before the client so that it is destroyed after it: the handle closes while the
    // simulated machine still exists.
    Rig rig_;
    std::unique_ptr<ControlClient> kestrel_;
};

TEST_F(ControlClientTest, EnumerationFindsOneControlFilterPerBoardAndEachAnswersItsDeviceInfo)
{
    const auto paths = ControlFilterPaths();
    ASSERT_EQ(paths.size(), 2u);
    for (const auto& path : paths) {
        // Searching backwards from position 0 can match only at position 0, so this is a prefix
        // test.
        EXPECT_EQ(path.rfind("\\\\?\\pci#ven_1412&dev_1712", 0), 0u) << path;
        EXPECT_NE(path.find("#{dda54a40-1e4c-11d1-a050-405705c10000}\\{7d3a9c40-52e1-4b8f-a6d2-3e9b07c4f1a8}"),
                  std::string::npos)
            << path;
    }

    struct Expected {
        std::uint32_t inputs, outputs, modelCode;
    };
    // In board order: the Kestrel first, then the Tarn.
    const Expected expected[] = {{8, 6, 0x12142C5B}, {12, 10, 0x1214205B}};
    for (std::size_t board = 0; board < paths.size(); ++board) {
        ControlClient client(paths[board]);
        ASSERT_TRUE(client.isOpen());
        // The ASIO driver offers 276 bytes; only the 12 of the record are written.
        unsigned char buffer[276];
        // The fill pattern shows which bytes the driver touched. Byte 12, the first after the
        // record, and byte 275, the last one offered, must still hold 0xA5.
        std::memset(buffer, 0xA5, sizeof buffer);
        const Reply reply = client.get(DeviceInfo, buffer, sizeof buffer);
        ASSERT_TRUE(reply.ok()) << reply.error;
        EXPECT_EQ(reply.bytes, 12u);
        DEVICE_INFO info;
        std::memcpy(&info, buffer, sizeof info);
        EXPECT_EQ(info.InputChannels, expected[board].inputs);
        EXPECT_EQ(info.OutputChannels, expected[board].outputs);
        EXPECT_EQ(info.ModelCode, expected[board].modelCode);
        EXPECT_EQ(buffer[12], 0xA5);
        EXPECT_EQ(buffer[275], 0xA5);
    }
}

TEST_F(ControlClientTest, ChannelAndDriverNamesCarryTheModelSuffix)
{
    unsigned char name[kNameBufferBytes];
    // Channel numbers count from 0 across the whole board, so input 4 is already the digital left
    // channel, while input 0 is the one labelled "Analog In 1".
    ASSERT_TRUE(kestrel().get(InputChannelName, name, sizeof name, 4, kChannelGetInputBytes).ok());
    EXPECT_EQ(NameOf(name), u"AES/EBU In L Varnock Kestrel");
    ASSERT_TRUE(kestrel().get(InputChannelName, name, sizeof name, 0, kChannelGetInputBytes).ok());
    EXPECT_EQ(NameOf(name), u"Analog In 1 Varnock Kestrel");
    ASSERT_TRUE(kestrel().get(OutputChannelName, name, sizeof name, 0, kChannelGetInputBytes).ok());
    EXPECT_EQ(NameOf(name), u"Analog Out 1/2 L Varnock Kestrel");
    // Takes no channel number, and unlike the channel names the answer does not include the model.
    ASSERT_TRUE(kestrel().get(AsioDriverName, name, sizeof name).ok());
    EXPECT_EQ(NameOf(name), u"Varnock ASIO");

    // The build number is available through two items, alone and inside the version record, and
    // both must give 5078.
    EXPECT_EQ(kestrel().value(DriverBuild), 5078u);
    DRIVER_AND_FIRMWARE_VERSION version{};
    ASSERT_TRUE(kestrel().get(DriverAndFirmwareVersion, version).ok());
    EXPECT_EQ(version.Major, 5u);
    EXPECT_EQ(version.Minor, 10u);
    EXPECT_EQ(version.Build, 5078u);
}

TEST_F(ControlClientTest, ModelGuidsDifferBetweenModelsAndBothIdsAgree)
{
    ControlClient tarn(ControlFilterPaths().at(1));
    GUID kestrelGuid{}, kestrelSecond{}, tarnGuid{};
    ASSERT_TRUE(kestrel().get(ModelGuid, kestrelGuid).ok());
    ASSERT_TRUE(kestrel().get(ModelGuidSecond, kestrelSecond).ok());
    ASSERT_TRUE(tarn.get(ModelGuid, tarnGuid).ok());
    EXPECT_EQ(kestrelGuid, kestrelSecond);
    EXPECT_NE(kestrelGuid, tarnGuid);
    // The panel library's custom call sends id 0 as a SET with 4 bytes: too short for the item.
    EXPECT_EQ(kestrel().setValue(ModelGuid, 0).error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // With all 16 bytes of the GUID the SET passes the length check that the 4-byte call failed.
    // It sends back the value just read.
    EXPECT_TRUE(kestrel().set(ModelGuid, kestrelGuid).ok());
}

TEST_F(ControlClientTest, BufferSizeListAnswersTheHeaderToAShortBufferAndTheWholeListToALongOne)
{
    // Room for the two header fields only. The byte count in the answer then describes what was
    // returned, 8, while the entry count still gives the full 13, so a caller can work out the
    // size to ask for next.
    std::uint32_t shortList[2] = {0, 0};
    Reply reply = kestrel().get(BufferSizeList, shortList, sizeof shortList);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.bytes, 8u);
    EXPECT_EQ(shortList[0], 8u);
    EXPECT_EQ(shortList[1], 13u);

    BUFFER_SIZE_LIST list{};
    reply = kestrel().get(BufferSizeList, list);
    ASSERT_TRUE(reply.ok());
    // 8 header bytes plus 13 sizes of 4 bytes each make 60.
    EXPECT_EQ(reply.bytes, 60u);
    EXPECT_EQ(list.ByteCount, 60u);
    EXPECT_EQ(list.Count, 13u);
    const std::uint32_t sizes[] = {64, 128, 256, 384, 512, 768, 1024, 1280, 1536, 1792, 2048, 3072, 4096};
    for (unsigned i = 0; i < 13; ++i)
        EXPECT_EQ(list.Sizes[i], sizes[i]) << i;
}

TEST_F(ControlClientTest, LatenciesAndTheBufferRangeFollowTheBufferSize)
{
    LATENCIES latencies{};
    ASSERT_TRUE(kestrel().get(Latencies, latencies).ok());
    // A latency is a fixed part for its direction plus the buffer size, 256 until a test changes
    // it: 43 + 256 = 299 in, 28 + 256 = 284 out. At 512 frames they become 555 and 540.
    EXPECT_EQ(latencies.Input, 43u + 256u);
    EXPECT_EQ(latencies.Output, 28u + 256u);

    ASSERT_TRUE(kestrel().setValue(BufferSize, 512).ok());
    ASSERT_TRUE(kestrel().get(Latencies, latencies).ok());
    EXPECT_EQ(latencies.Input, 43u + 512u);
    EXPECT_EQ(latencies.Output, 28u + 512u);

    // The minimum and maximum are the ends of the supported size list and stay put; the preferred
    // size follows the current setting.
    BUFFER_SIZE_RANGE range{};
    ASSERT_TRUE(kestrel().get(BufferSizeRange, range).ok());
    EXPECT_EQ(range.Minimum, 64u);
    EXPECT_EQ(range.Maximum, 4096u);
    EXPECT_EQ(range.Preferred, 512u);
    EXPECT_EQ(range.Granularity, -1);
}

TEST_F(ControlClientTest, SampleRateStepsThroughTheModelsRatesAndKeepsItsEnds)
{
    EXPECT_EQ(kestrel().value(SampleRate), 44100u);
    // The values 1 and -1 move one rate up or down; larger values name a rate outright.
    ASSERT_TRUE(kestrel().setValue(SampleRate, 1).ok());
    EXPECT_EQ(kestrel().value(SampleRate), 48000u);
    ASSERT_TRUE(kestrel().setValue(SampleRate, -1).ok());
    EXPECT_EQ(kestrel().value(SampleRate), 44100u);
    ASSERT_TRUE(kestrel().setValue(SampleRate, 96000).ok());
    // A step past the top rate succeeds but leaves 96000 in place, whereas naming a rate the board
    // does not take, as below, is an error. Neither changes the current rate.
    ASSERT_TRUE(kestrel().setValue(SampleRate, 1).ok());
    EXPECT_EQ(kestrel().value(SampleRate), 96000u);
    EXPECT_EQ(kestrel().setValue(SampleRate, 192000).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(kestrel().setValue(SampleRate, 12345).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(kestrel().value(SampleRate), 96000u);

    // CanSampleRate changes nothing; it refuses rates outside the slice.
    EXPECT_TRUE(kestrel().setValue(CanSampleRate, 8000).ok());
    EXPECT_EQ(kestrel().setValue(CanSampleRate, 176400).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(kestrel().value(SampleRate), 96000u);
}

TEST_F(ControlClientTest, SampleRateChangeIsRefusedWhileAnAsioClientStreams)
{
    rig_.setAsioRunning(0, true);
    EXPECT_EQ(kestrel().value(Busy), 1u);
    EXPECT_EQ(kestrel().setValue(SampleRate, 48000).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    // Setting the rate the board already has is accepted even while busy; only a real change is
    // refused.
    EXPECT_TRUE(kestrel().setValue(SampleRate, 44100).ok());
    // CanSampleRate leaves ASIO out of the busy rule.
    EXPECT_TRUE(kestrel().setValue(CanSampleRate, 48000).ok());
    rig_.setAsioRunning(0, false);
    EXPECT_EQ(kestrel().value(Busy), 0u);
}

TEST_F(ControlClientTest, BufferSizeStepsAndStoresUnsupportedSizesAs256)
{
    ASSERT_TRUE(kestrel().setValue(BufferSize, 512).ok());
    EXPECT_EQ(kestrel().value(RequestedBufferSize), 512u);
    // 300 is not in the size list. The SET still succeeds, so a caller learns the size really
    // stored only by reading it back.
    ASSERT_TRUE(kestrel().setValue(BufferSize, 300).ok());
    EXPECT_EQ(kestrel().value(RequestedBufferSize), 256u);
    EXPECT_EQ(kestrel().value(BufferSize), 256u);
    ASSERT_TRUE(kestrel().setValue(RequestedBufferSize, 64).ok());
    // Steps stop at the ends without an error: 64 stays 64 going down, and 4096 stays 4096 going
    // up at the end of the test.
    ASSERT_TRUE(kestrel().setValue(BufferSize, -1).ok());
    EXPECT_EQ(kestrel().value(RequestedBufferSize), 64u);
    ASSERT_TRUE(kestrel().setValue(BufferSize, 1).ok());
    EXPECT_EQ(kestrel().value(RequestedBufferSize), 128u);
    ASSERT_TRUE(kestrel().setValue(BufferSize, 4096).ok());
    ASSERT_TRUE(kestrel().setValue(BufferSize, 1).ok());
    EXPECT_EQ(kestrel().value(BufferSize), 4096u);
}

TEST_F(ControlClientTest, SyncSourceRefusesFourAndRefusesAnyChangeWhileTheDmaRunsWithAnEvent)
{
    HANDLE changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(kestrel().enableSettingsChanged(changed).ok());
    unsigned char block[kSettingsBlockBytes];
    // Reading the settings makes this handle the one that receives the event; enabling it alone is
    // not enough. The read itself must not signal.
    ASSERT_TRUE(kestrel().get(DeviceData, block, sizeof block).ok());
    ASSERT_FALSE(IsSignalled(changed));

    EXPECT_EQ(kestrel().setValue(SyncSource, 4).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(kestrel().value(SyncSource), 0u);

    ASSERT_TRUE(rig_.startDma(0, 44100, 256));
    // The same SET succeeds once the DMA has stopped, so the running DMA is what refuses it here.
    EXPECT_EQ(kestrel().setValue(SyncSource, 1).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_TRUE(IsSignalled(changed)) << "the refusal is announced";
    EXPECT_EQ(kestrel().value(SyncSource), 0u);
    rig_.stopDma(0);

    ASSERT_TRUE(kestrel().setValue(SyncSource, 1).ok());
    EXPECT_EQ(kestrel().value(SyncSource), 1u);
    EXPECT_TRUE(IsSignalled(changed)) << "the save is announced";
    ASSERT_TRUE(kestrel().setValue(SyncSource, 0).ok());
    CloseHandle(changed);
}

TEST_F(ControlClientTest, StatusFlagsReadZeroAndEepromReadsRefuseOffsetsPastTheWindow)
{
    EXPECT_EQ(kestrel().value(StatusFlags), 0u);
    std::uint32_t value = 0;
    EXPECT_EQ(kestrel().get(EepromRead, value, 200).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // 128 is the first offset outside the window and 127 the last one inside, so these two calls
    // pin the boundary exactly.
    EXPECT_EQ(kestrel().get(EepromRead, value, 128).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(kestrel().get(EepromRead, value, 127).ok());
    // One EEPROM byte comes back in a 32-bit value, so the upper bits must be zero.
    EXPECT_LE(value, 0xFFu);
}

TEST_F(ControlClientTest, SettingsChangedReachesOnlyTheHandleThatLastReadTheSettings)
{
    const std::string path = ControlFilterPaths().at(0);
    // Three handles on the same board: two take turns reading the settings, and the third only
    // writes and never becomes the target.
    ControlClient first(path), second(path), silent(path);
    HANDLE firstEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE secondEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE silentEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(first.enableSettingsChanged(firstEvent).ok());
    ASSERT_TRUE(second.enableSettingsChanged(secondEvent).ok());
    ASSERT_TRUE(silent.enableSettingsChanged(silentEvent).ok());

    unsigned char block[kSettingsBlockBytes];
    ASSERT_TRUE(first.get(DeviceData, block, sizeof block).ok());
    ASSERT_TRUE(silent.setValue(BufferSize, 512).ok());
    EXPECT_TRUE(IsSignalled(firstEvent));
    EXPECT_FALSE(IsSignalled(secondEvent));
    EXPECT_FALSE(IsSignalled(silentEvent));

    // This read takes the role over from the first handle, so the next change signals the second
    // event alone.
    ASSERT_TRUE(second.get(DeviceData, block, sizeof block).ok());
    ASSERT_TRUE(silent.setValue(BufferSize, 1024).ok());
    EXPECT_FALSE(IsSignalled(firstEvent));
    EXPECT_TRUE(IsSignalled(secondEvent));
    EXPECT_FALSE(IsSignalled(silentEvent));

    // WaitForMultipleObjects names the one that fired.
    ASSERT_TRUE(silent.setValue(BufferSize, 256).ok());
    HANDLE both[2] = {firstEvent, secondEvent};
    // The result is the index of the signalled handle, here 1. The events reset themselves when a
    // wait succeeds, so the same wait repeated finds nothing and times out.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    for (HANDLE event : {firstEvent, secondEvent, silentEvent})
        CloseHandle(event);
}

TEST_F(ControlClientTest, ClosingTheEventTargetStopsTheEventsWithoutHarm)
{
    const std::string path = ControlFilterPaths().at(0);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    {
        // The scope closes the handle while it is still the event's target; the event object
        // itself lives on and can be checked afterwards.
        ControlClient target(path);
        ASSERT_TRUE(target.enableSettingsChanged(event).ok());
        unsigned char block[kSettingsBlockBytes];
        ASSERT_TRUE(target.get(DeviceData, block, sizeof block).ok());
    }
    EXPECT_EQ(rig_.openFileCount(), 0u);
    // The fixture's own handle is opened only here, after the count above. The change must go
    // through although its former target is gone.
    ASSERT_TRUE(kestrel().setValue(BufferSize, 2048).ok());
    EXPECT_FALSE(IsSignalled(event));
    CloseHandle(event);
}

TEST_F(ControlClientTest, ASecondNotifyEventIsRefusedUntilTheFirstIsReleased)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Windows handles carry at most 32 significant bits even in a 64-bit process, so the narrowing
    // loses nothing.
    const auto handle32 = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(event));
    EXPECT_TRUE(kestrel().set(NotifyEvent, handle32).ok());
    // Even the same event is refused a second time: there is one place for it, and it must be
    // released first.
    EXPECT_EQ(kestrel().set(NotifyEvent, handle32).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_TRUE(kestrel().setValue(ReleaseNotifyEvent, 0).ok());
    EXPECT_TRUE(kestrel().set(NotifyEvent, handle32).ok());
    // A handle that is no event of this process is refused.
    EXPECT_TRUE(kestrel().setValue(ReleaseNotifyEvent, 0).ok());
    // The release just before leaves the place free, so this refusal can come only from the handle
    // value. It also means no event is registered when the real one is closed.
    EXPECT_FALSE(kestrel().set(NotifyEvent, std::uint32_t{0x7777}).ok());
    CloseHandle(event);
}

}  // namespace
}  // namespace filters_test

namespace filters_test {
namespace {

TEST(ControlInterfaces, DisappearWhileTheBoardIsStoppedAndComeBackWithItsRestart)
{
    Rig rig({BoardModel::Kestrel, BoardModel::Mere});
    const auto paths = ControlFilterPaths();
    ASSERT_EQ(paths.size(), 2u);
    ASSERT_TRUE(rig.stopBoard(0));
    // Only the stopped board's path goes; the other board stays listed and, below, keeps
    // answering.
    EXPECT_EQ(ControlFilterPaths(), std::vector<std::string>{paths[1]});
    ControlClient stopped(paths[0]);
    EXPECT_FALSE(stopped.isOpen());
    // Reads the error left by the failed open in the constructor, so no other Win32 call may be
    // put between the two.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ControlClient mere(paths[1]);
    DEVICE_INFO info{};
    ASSERT_TRUE(mere.get(DeviceInfo, info).ok());
    EXPECT_EQ(info.ModelCode, 0x1214245Bu);

    ASSERT_TRUE(rig.restartBoard(0));
    // The restarted board returns under the same path and in the same position, so a path saved
    // before the stop can be opened again.
    EXPECT_EQ(ControlFilterPaths(), paths);
    ControlClient restarted(paths[0]);
    // `info` still holds the other board's record, so the Kestrel's model code can come only from
    // this new read.
    ASSERT_TRUE(restarted.get(DeviceInfo, info).ok());
    EXPECT_EQ(info.ModelCode, 0x12142C5Bu);
}

}  // namespace
}  // namespace filters_test
