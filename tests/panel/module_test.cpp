// libkestrelpnl.so as a module: its C names are what it exports, and the machine connection
// this host installed in the shared Win32 stand-in is the one the library's calls reach.
#include <dlfcn.h>

#include "panel_fixture.h"
#include "win32/connection.h"

namespace panel_test {
namespace {

constexpr const char* kDepFunctions[] = {
    "depOpenDevices", "depCloseDevices", "depGetNumDevices", "depRegisterCallback", "depUnregisterCallback",
    "depGetDeviceInfo", "depGetDriverAndFirmwareVersion", "depCallCustomFunc", "depGetDeviceData",
    "depGetMeterLevels", "depSetOutputSource", "depSetDACLevel", "depSetADCLevel", "depSetInputMixerLevel",
    "depSetSWReturnMixerLevel", "depSetMixerOutputLevel", "depSetInputMixerPan", "depSetSWReturnMixerPan",
    "depGetDACLevel", "depGetADCLevel", "depGetInputMixerLevel", "depGetSWReturnMixerLevel",
    "depGetMixerOutputLevel", "depSetSampleRate", "depSetSyncSource", "depSetBufferSize", "depSetSolo",
    "depSetMute", "depSetLink", "depSetOutDim", "depSetOutMute", "depSetAsioDmDisable", "depSetSpdifSettings",
    "depSetInputInversion", "depSetChannel910Source", "depSetSpdifSource", "depSetBassManagementParams",
    "depGetBassManagementParams"};

TEST(PanelModule, ExportsEveryDepFunctionByItsCNameAndNothingOfItsInsides)
{
    void* module = dlopen(KESTRELPNL_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        module = dlopen(KESTRELPNL_PATH, RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name : kDepFunctions)
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    EXPECT_EQ(dlsym(module, "_ZN10kestrelpnl5stateEv"), nullptr) << "the library's state stays inside";
    // The Win32 API lives in the stand-in's own shared object, once per process.
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&DeviceIoControl), &where), 0);
    EXPECT_NE(std::string(where.dli_fname).find("libkt_win32.so"), std::string::npos) << where.dli_fname;
    dlclose(module);
}

TEST_F(PanelTest, TheLibrarysCallsReachTheConnectionThisHostInstalled)
{
    ASSERT_EQ(open(), DEP_ERR_NONE);
    const std::size_t before = rig_.connection().requests().size();
    HWDETAILSTRUCT info{};
    ASSERT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_NONE);
    EXPECT_EQ(rig_.connection().requests().size(), before + 1);

    // Detached, the library's requests fail; attached again, they reach the board.
    win32::setConnection(nullptr);
    EXPECT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_IO_FAILED);
    win32::setConnection(&rig_.connection());
    EXPECT_EQ(depGetDeviceInfo(0, &info), DEP_ERR_NONE);
    EXPECT_EQ(info.modelCode, kKestrelModelCode);
}

}  // namespace
}  // namespace panel_test
