// The window layer for the control panel tests: Qt's offscreen platform and the panel's
// resources, set up once per test process before the first test runs.
#include <gtest/gtest.h>
#include <win32ui/host.h>

#include <memory>

#include "panel_resources.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "cpl_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<kt::win32ui::Application>(argc, argv, "offscreen");
        RegisterPanelResources();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<kt::win32ui::Application> app_;
};

const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
