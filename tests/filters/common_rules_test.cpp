// The common rules of the control handlers: a handle whose Create could not allocate its
// context, and a handle that stays open while its board is stopped (hardware not ready).
#include <gtest/gtest.h>

#include "control_client.h"
#include "rig.h"

namespace filters_test {
namespace {

using namespace protocol;

TEST(CommonRules, AHandleWithoutContextAnswersGetsWithNothingExceptTheFewThatFail)
{
    Rig rig(BoardModel::Kestrel);
    const std::string path = ControlFilterPaths().at(0);
    // The create request's IRP is allocated; the control filter's context is not.
    rig.failPoolAllocations(1, 1);
    ControlClient client(path);
    ASSERT_TRUE(client.isOpen());

    DEVICE_INFO info{7, 7, 7};
    const Reply deviceInfo = client.get(DeviceInfo, info);
    EXPECT_TRUE(deviceInfo.ok());
    EXPECT_EQ(deviceInfo.bytes, 0u);
    EXPECT_EQ(info.ModelCode, 7u) << "nothing written";
    GUID guid{};
    EXPECT_EQ(client.get(ModelGuid, guid).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(client.get(ModelGuidSecond, guid).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    BUFFER_SIZE_LIST list{};
    EXPECT_EQ(client.get(BufferSizeList, list).error, static_cast<DWORD>(ERROR_GEN_FAILURE));

    // The board itself is untouched: another handle works.
    ControlClient healthy(path);
    ASSERT_TRUE(healthy.get(DeviceInfo, info).ok());
    EXPECT_EQ(info.ModelCode, 0x12142C5Bu);
}

TEST(CommonRules, WhileTheHardwareIsNotReadySetsSucceedWithoutEffectAndSomeGetsAnswerNothing)
{
    Rig rig(BoardModel::Kestrel);
    ControlClient client(ControlFilterPaths().at(0));
    ASSERT_TRUE(client.setValue(BufferSize, 512).ok());
    ASSERT_TRUE(rig.stopBoard(0));

    EXPECT_TRUE(client.setValue(BufferSize, 1024).ok());
    EXPECT_TRUE(client.setValue(SampleRate, 48000).ok());
    EXPECT_TRUE(client.set(InputMixerLevel, CHANNEL_VALUE{1, -512}).ok());
    EXPECT_TRUE(client.setValue(SyncSource, 9).ok()) << "not even checked";
    EXPECT_EQ(client.value(RequestedBufferSize), 512u);
    EXPECT_EQ(client.value(SampleRate), 44100u);

    std::uint32_t flags = 0xAAAA;
    const Reply status = client.get(StatusFlags, flags);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(status.bytes, 0u);
    EXPECT_EQ(flags, 0xAAAAu);
    BUFFER_SIZE_LIST list{};
    EXPECT_EQ(client.get(BufferSizeList, list).error, static_cast<DWORD>(ERROR_GEN_FAILURE));
    LATENCIES latencies{};
    EXPECT_EQ(client.get(Latencies, latencies).bytes, 0u);
    // The device is not started: no version words.
    DRIVER_AND_FIRMWARE_VERSION version{};
    EXPECT_EQ(client.get(DriverAndFirmwareVersion, version).bytes, 0u);
}

}  // namespace
}  // namespace filters_test
