// The uninstaller tests run on Qt's offscreen platform; a verifier finding fails the running test.
#include <gtest/gtest.h>
#include <win32ui/host.h>

#include "nt/verifier.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kt::win32ui::Application app(argc, argv, "offscreen");
    nt::Verifier::setHandler([](const nt::Finding& finding) {
        ADD_FAILURE() << "verifier: " << nt::findingKindName(finding.kind) << ": " << finding.text;
    });
    return RUN_ALL_TESTS();
}
