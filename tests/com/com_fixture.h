#pragma once
// A registry store of its own for each test, bound to the COM library, with helpers that
// register classes the way an installer does.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <objbase.h>

#include "com/registry_binding.h"
#include "registry/store.h"
#include "registry/value_codec.h"
#include "test_classes.h"

namespace comtest {

inline std::string clsidText(REFCLSID clsid) {
    OLECHAR wide[CHARS_IN_GUID];
    StringFromGUID2(clsid, wide, CHARS_IN_GUID);
    return std::string(wide, wide + CHARS_IN_GUID - 1);
}

// Whether the shared object is loaded in this process (without loading it).
inline bool isLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// The classes view a build of this word size reads first.
inline std::string nativeClassesKey() {
    return sizeof(void*) == 4 ? "SOFTWARE\\Wow6432Node\\Classes\\CLSID" : "SOFTWARE\\Classes\\CLSID";
}

class ComTest : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/kt-com-XXXXXX";
        folder_ = mkdtemp(pattern);
        unsetenv("KESTREL_REGISTRY");
        com::host::setRegistryPath(folder_ / "registry.db");
        store_ = std::make_unique<registry::Store>(folder_ / "registry.db");
    }

    void TearDown() override {
        // Whatever a test left loaded goes, so the next test starts from an empty process state.
        CoFreeUnusedLibraries();
        com::host::setRegistryPath(std::nullopt);
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // HKEY_CLASSES_ROOT\<classesKey>\{clsid}\InprocServer32 = path (REG_SZ, or the given type).
    void registerServer(REFCLSID clsid, const std::string& path, const std::string& classesKey = nativeClassesKey(),
                        registry::ValueType type = registry::ValueType::String) {
        registry::KeyRef key;
        ASSERT_EQ(store_->createKey(registry::Root::LocalMachine,
                                    classesKey + "\\" + clsidText(clsid) + "\\InprocServer32", key),
                  registry::Status::Success);
        const registry::Value value = *registry::stringValue(path, type);
        ASSERT_EQ(store_->setValue(key, "", value.type, value.data), registry::Status::Success);
    }

    // The class key alone, as an uninstaller that removed only InprocServer32 leaves it.
    void registerClassWithoutServer(REFCLSID clsid) {
        registry::KeyRef key;
        ASSERT_EQ(store_->createKey(registry::Root::LocalMachine, nativeClassesKey() + "\\" + clsidText(clsid), key),
                  registry::Status::Success);
    }

    void registerTestServer() {
        registerServer(CLSID_TestCounter, KT_TEST_SERVER);
        registerServer(CLSID_TestSolo, KT_TEST_SERVER);
    }

    // The live-object count of the loaded test server, or -1 when it is not loaded.
    static LONG objectsAlive() {
        void* handle = dlopen(KT_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return -1;
        auto count = reinterpret_cast<PFN_TestServerObjectsAlive>(dlsym(handle, TEST_SERVER_OBJECTS_ALIVE));
        const LONG alive = count != nullptr ? count() : -1;
        dlclose(handle);
        return alive;
    }

    std::filesystem::path folder_;
    std::unique_ptr<registry::Store> store_;
};

// A test that runs with COM initialized on its thread.
class InitializedComTest : public ComTest {
public:
    void SetUp() override {
        ComTest::SetUp();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        ComTest::TearDown();
    }
};

}  // namespace comtest
