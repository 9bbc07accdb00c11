// The control tests run on Qt's offscreen platform with the panel's resources registered.
#include "panel_resources.h"

#include <gtest/gtest.h>
#include <win32ui/host.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kt::win32ui::Application app(argc, argv, "offscreen");
    RegisterPanelResources();
    return RUN_ALL_TESTS();
}
