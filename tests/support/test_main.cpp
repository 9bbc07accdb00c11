// Test entry point of every test executable. A verifier finding anywhere in the process
// fails the test that is running when it is reported; ADD_FAILURE is safe to call from the
// kernel's worker threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "kt_test/registry_path.h"
#include "nt/verifier.h"

namespace {

std::mutex g_storesLock;
std::set<std::string> g_storesOfThisTest;

// Deletes the registry stores the finished test asked for; the test's machines are gone by then.
class StoreCleanup : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::set<std::string> stores;
        {
            std::lock_guard<std::mutex> guard(g_storesLock);
            stores.swap(g_storesOfThisTest);
        }
        std::error_code ignored;
        for (const std::string& store : stores) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                std::filesystem::remove(store + suffix, ignored);
        }
    }
};

}  // namespace

void kt_test::RemoveWhenTestEnds(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_storesLock);
    g_storesOfThisTest.insert(path);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    nt::Verifier::setHandler([](const nt::Finding& finding) {
        ADD_FAILURE() << "verifier: " << nt::findingKindName(finding.kind) << ": " << finding.text;
    });
    testing::UnitTest::GetInstance()->listeners().Append(new StoreCleanup);
    return RUN_ALL_TESTS();
}
