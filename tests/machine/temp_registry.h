#pragma once
// A registry store file of its own for one test, deleted afterwards.

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace machinetest {

class TempRegistry {
public:
    // In the temporary folder, or in `folder` (a test that writes a lot uses memory).
    explicit TempRegistry(const std::filesystem::path& folder = std::filesystem::temp_directory_path()) {
        static std::atomic<unsigned> counter{0};
        path_ = folder /
                ("kt_machine_tests_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".db");
    }
    ~TempRegistry() {
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(path_.string() + suffix, ignored);
        }
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace machinetest
