#pragma once
// A small machine for kernel tests: stepped clock, port space, 64 MB of physical memory,
// the interrupt controller, a registry store in a temporary folder, and the kernel on top.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "nt/kernel.h"
#include "registry/store.h"
#include "sim/clock.h"
#include "sim/interrupts.h"
#include "sim/io_space.h"
#include "sim/physical_memory.h"

namespace nt::testing {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kt-nt-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline constexpr std::uint64_t kRigMemory = 64ull << 20;

class KernelTest : public ::testing::Test {
protected:
    KernelTest()
        : io(clock),
          memory(clock, kRigMemory),
          store(folder.path() / "registry.db"),
          kernel(clock, io, memory, interrupts, store)
    {
    }

    // Due time relative to now, in 100-ns units, as drivers pass it.
    static LARGE_INTEGER relative(sim::Nanos delay)
    {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(delay / 100);
        return due;
    }

    TempFolder folder;
    sim::Clock clock;
    sim::IoSpace io;
    sim::PhysicalMemory memory;
    sim::InterruptController interrupts;
    registry::Store store;
    Kernel kernel;
};

}  // namespace nt::testing
