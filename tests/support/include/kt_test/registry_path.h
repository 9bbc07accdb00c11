#pragma once
// A registry store path of the running test's own, so tests never see each other's stored
// settings (ctest runs them in parallel).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace kt_test {

// Removes the store (and its journal files) when the running test ends; kt_test_main does it.
void RemoveWhenTestEnds(const std::string& path);

// "<temp>/<prefix>_<suite>_<test>_<pid>.db"; the file is removed first unless `keep` is set, so a
// test that restarts a machine on purpose can reuse the same path. The process id keeps two runs
// of the suite (two build folders, or a repeated ctest) from sharing a store.
inline std::string RegistryPathForThisTest(const std::string& prefix, bool keep = false)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "_" + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid());
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / (name + ".db");
    if (!keep)
        std::filesystem::remove(path);
    RemoveWhenTestEnds(path.string());
    return path.string();
}

}  // namespace kt_test
