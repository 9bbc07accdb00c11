// A boot cut off at any registry change (the program killed) leaves each device's keys either
// whole or untouched: the kernel's device key and what the driver writes at a device's start are
// each one transaction.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "machine/machine.h"
#include "registry/store.h"
#include "registry/text.h"
#include "temp_registry.h"

namespace machinetest {
namespace {

using machine::Machine;
using machine::MachineConfig;
using sim::boards::BoardModel;

constexpr const char* kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kDeviceParameters = "\\Device Parameters";
constexpr int kKilledExit = 42;

// The values of one key by name; empty when the key does not exist.
using KeyValues = std::map<std::string, registry::Value>;

KeyValues valuesOf(registry::Store& store, const std::string& path) {
    KeyValues values;
    registry::KeyRef key;
    if (store.openKey(registry::Root::LocalMachine, path, key) != registry::Status::Success) {
        return values;
    }
    std::vector<registry::NamedValue> list;
    EXPECT_EQ(store.listValues(key, list), registry::Status::Success);
    for (auto& named : list) {
        values[named.name] = std::move(named.value);
    }
    return values;
}

// Stores of this test live in memory where the system has a memory file system: it boots once
// per change of a boot, and every change is synced.
std::filesystem::path scratchFolder() {
    std::error_code error;
    return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                            : std::filesystem::temp_directory_path();
}

MachineConfig twoBoards(const TempRegistry& registry) {
    MachineConfig config;
    config.boards.resize(2);
    config.boards[0].model = BoardModel::Kestrel;
    config.boards[1].model = BoardModel::Loch;
    config.registryPath = registry.path();
    return config;
}

TEST(BootWrites, AKillAtAnyRegistryChangeLeavesEachDeviceKeyWholeOrUntouched) {
    // A boot that runs to the end: how many changes it makes, and the keys it leaves.
    TempRegistry reference(scratchFolder());
    std::uint64_t changes = 0;
    std::vector<std::string> deviceKeys;
    registry::Store::setChangeHook([&](std::uint64_t n) { changes = n; });
    {
        Machine machine(twoBoards(reference));
        ASSERT_EQ(machine.boot(), STATUS_SUCCESS);
        registry::Store::setChangeHook({});
        for (std::size_t b = 0; b < machine.boardCount(); ++b) {
            const std::string instance = registry::utf16ToUtf8(machine.board(b).instancePath).value();
            deviceKeys.push_back(kEnumRoot + instance);
            deviceKeys.push_back(kEnumRoot + instance + kDeviceParameters);
        }
    }
    std::vector<KeyValues> whole;
    {
        registry::Store store(reference.path());
        for (const std::string& key : deviceKeys) {
            whole.push_back(valuesOf(store, key));
            ASSERT_FALSE(whole.back().empty()) << key;
        }
    }
    ASSERT_GT(changes, 4u);

    for (std::uint64_t cut = 1; cut <= changes; ++cut) {
        TempRegistry registry(scratchFolder());
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            registry::Store::setChangeHook([cut](std::uint64_t n) {
                if (n == cut) _exit(kKilledExit);
            });
            Machine machine(twoBoards(registry));
            machine.boot();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilledExit) << "cut at change " << cut;
        registry::Store store(registry.path());
        for (std::size_t k = 0; k < deviceKeys.size(); ++k) {
            const KeyValues values = valuesOf(store, deviceKeys[k]);
            EXPECT_TRUE(values.empty() || values == whole[k])
                << "cut at change " << cut << " of " << changes << ": " << deviceKeys[k] << " holds "
                << values.size() << " of its " << whole[k].size() << " values, or other data";
        }
    }
}

}  // namespace
}  // namespace machinetest
