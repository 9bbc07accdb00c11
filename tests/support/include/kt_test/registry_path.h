#pragma once
// A registry store path of the running test's own, so tests never see each other's stored
// settings (ctest runs them in parallel).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kt_test {

// "<temp>/<prefix>_<suite>_<test>.db"; the file is removed first unless `keep` is set, so a test
// that restarts a machine on purpose can reuse the same path.
inline std::string RegistryPathForThisTest(const std::string& prefix, bool keep = false)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / (name + ".db");
    if (!keep)
        std::filesystem::remove(path);
    return path.string();
}

}  // namespace kt_test
