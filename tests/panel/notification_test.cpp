// The client callback: registration rules, and change notifications from the notification
// thread when another handle changes a setting, including a callback whose own device-data read
// fails and re-discovers the boards.
#include <setupapi.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "panel_fixture.h"

namespace panel_test {
namespace {

using namespace protocol;

DEP_ERR FirstCallback(void*) { return DEP_ERR_NONE; }
DEP_ERR SecondCallback(void*) { return DEP_ERR_NONE; }

TEST_F(PanelTest, OneCallbackAtATimeAndOnlyTheRegisteredOneUnregisters)
{
    int context = 0;
    EXPECT_EQ(depUnregisterCallback(FirstCallback), DEP_ERR_UNAVAILABLE) << "nothing registered";
    ASSERT_EQ(depRegisterCallback(FirstCallback, &context), DEP_ERR_NONE) << "before any open";
    EXPECT_EQ(depRegisterCallback(SecondCallback, nullptr), DEP_ERR_UNAVAILABLE);
    EXPECT_EQ(depRegisterCallback(FirstCallback, nullptr), DEP_ERR_UNAVAILABLE);
    EXPECT_EQ(depUnregisterCallback(SecondCallback), DEP_ERR_UNAVAILABLE);
    EXPECT_EQ(depUnregisterCallback(FirstCallback), DEP_ERR_NONE) << "the registration was kept";
    EXPECT_EQ(depUnregisterCallback(FirstCallback), DEP_ERR_UNAVAILABLE);
    EXPECT_EQ(depRegisterCallback(SecondCallback, nullptr), DEP_ERR_NONE);
    EXPECT_EQ(depUnregisterCallback(SecondCallback), DEP_ERR_NONE);
}

// Another client of the board: its own handle on the control filter, as a second program has.
class OtherClient {
public:
    OtherClient()
    {
        constexpr GUID topology = {0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};
        HDEVINFO set = SetupDiGetClassDevsA(&topology, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        for (DWORD i = 0; handle_ == INVALID_HANDLE_VALUE && SetupDiEnumDeviceInterfaces(set, nullptr, &topology, i, &item);
             ++i) {
            DWORD required = 0;
            SetupDiGetDeviceInterfaceDetailA(set, &item, nullptr, 0, &required, nullptr);
            std::vector<char> buffer(required);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(set, &item, detail, required, nullptr, nullptr) &&
                std::string(detail->DevicePath).find(kControlFilterPathTag) != std::string::npos)
                handle_ = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    ~OtherClient() { CloseHandle(handle_); }

    bool setDacLevel(std::uint16_t channel, std::int16_t level)
    {
        CONTROL_REQUEST request{ControlPropertySet, DacLevel, kPropertySet, 0, 0};
        CHANNEL_VALUE data{channel, level};
        DWORD bytes = 0;
        return DeviceIoControl(handle_, kIoctlKsProperty, &request, sizeof request, &data, sizeof data, &bytes,
                               nullptr) != FALSE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// What the callback saw; waits are bounded so that a missing notification fails instead of hanging.
struct Observer {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::thread::id thread;
    DEP_ERR dataResult = DEP_ERR_NONE;
    float dac1 = 0;
    int32_t readDevice = 0;

    static DEP_ERR Callback(void* context)
    {
        auto* self = static_cast<Observer*>(context);
        DEVICE_DATA data{};
        const DEP_ERR result = depGetDeviceData(self->readDevice, &data);
        std::lock_guard lock(self->mutex);
        self->dataResult = result;
        self->dac1 = data.dacLevel[0];
        self->thread = std::this_thread::get_id();
        ++self->calls;
        self->changed.notify_all();
        return DEP_ERR_NONE;
    }
    bool waitForCalls(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= count; });
    }
};

class Notification : public PanelTest {
protected:
    ~Notification() override { depUnregisterCallback(Observer::Callback); }
    Observer observer_;
};

TEST_F(Notification, ASettingChangedThroughAnotherHandleCallsTheCallbackOnTheLibrarysThread)
{
    ASSERT_EQ(depRegisterCallback(Observer::Callback, &observer_), DEP_ERR_NONE);
    ASSERT_EQ(open(), DEP_ERR_NONE);
    // The driver tells the handle that last read device data or meters.
    DEVICE_DATA data{};
    ASSERT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);

    OtherClient other;
    ASSERT_TRUE(other.setDacLevel(1, -12 * 256));
    ASSERT_TRUE(observer_.waitForCalls(1));
    std::lock_guard lock(observer_.mutex);
    EXPECT_EQ(observer_.dataResult, DEP_ERR_NONE);
    EXPECT_EQ(observer_.dac1, -12.0f);
    EXPECT_NE(observer_.thread, std::this_thread::get_id());
}

// A callback whose device-data read fails re-discovers on the notification thread itself: it
// must not wait for its own end. The thread goes on and serves the next change.
TEST_F(Notification, AFailedDeviceDataReadInsideTheCallbackRediscoversAndNotificationsGoOn)
{
    observer_.readDevice = 3;  // no such device
    ASSERT_EQ(depRegisterCallback(Observer::Callback, &observer_), DEP_ERR_NONE);
    ASSERT_EQ(open(), DEP_ERR_NONE);
    DEVICE_DATA data{};
    ASSERT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
    OtherClient other;
    rig_.connection().clear();

    ASSERT_TRUE(other.setDacLevel(1, -256));
    ASSERT_TRUE(observer_.waitForCalls(1));
    {
        std::lock_guard lock(observer_.mutex);
        EXPECT_EQ(observer_.dataResult, DEP_ERR_IO_FAILED);
        EXPECT_EQ(observer_.dac1, -144.0f);
        observer_.readDevice = 0;
    }
    EXPECT_EQ(rig_.connection().enumerations(), 1u);
    EXPECT_EQ(depGetNumDevices(), 1);
    EXPECT_EQ(rig_.openFileCount(), 2u) << "the library's new handle and the other client's";

    // The new handle is the event target again once it reads, and the same thread answers.
    ASSERT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
    ASSERT_TRUE(other.setDacLevel(1, -512));
    ASSERT_TRUE(observer_.waitForCalls(2));
    std::lock_guard lock(observer_.mutex);
    EXPECT_EQ(observer_.dataResult, DEP_ERR_NONE);
    EXPECT_EQ(observer_.dac1, -2.0f);
}

TEST_F(Notification, NoCallbackRunsAfterTheLastClose)
{
    ASSERT_EQ(depRegisterCallback(Observer::Callback, &observer_), DEP_ERR_NONE);
    ASSERT_EQ(open(), DEP_ERR_NONE);
    DEVICE_DATA data{};
    ASSERT_EQ(depGetDeviceData(0, &data), DEP_ERR_NONE);
    close();
    OtherClient other;
    ASSERT_TRUE(other.setDacLevel(1, -256));
    std::lock_guard lock(observer_.mutex);
    EXPECT_EQ(observer_.calls, 0);
}

}  // namespace
}  // namespace panel_test
