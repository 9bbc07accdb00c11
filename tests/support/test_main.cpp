// Test entry point of every test executable. A verifier finding anywhere in the process
// fails the test that is running when it is reported; ADD_FAILURE is safe to call from the
// kernel's worker threads.
#include <gtest/gtest.h>

#include "nt/verifier.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    nt::Verifier::setHandler([](const nt::Finding& finding) {
        ADD_FAILURE() << "verifier: " << nt::findingKindName(finding.kind) << ": " << finding.text;
    });
    return RUN_ALL_TESTS();
}
