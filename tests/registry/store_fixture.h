/*
 * Gives each test a temporary folder and a Store on a file inside it, with helpers that create
 * keys and set values while checking the status. The Store is opened at the first call of
 * `store()`, so a test that has not called it holds no connection.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "registry/store.h"
#include "registry/value_codec.h"

namespace registry::testing {

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // `mkdtemp` overwrites the six X in place, so it needs a writable string.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kt-registry-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A test with its own store file.
class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path storeFile() const { return folder_.path() / "registry.db"; }
    std::unique_ptr<Store> openStore() const { return std::make_unique<Store>(storeFile()); }

    Store& store() {
        if (!store_) store_ = openStore();
        return *store_;
    }

    KeyRef create(Root root, const std::string& path) {
        KeyRef key;
        EXPECT_EQ(store().createKey(root, path, key), Status::Success) << path;
        return key;
    }

    void set(KeyRef key, const std::string& name, const Value& value) {
        ASSERT_EQ(store().setValue(key, name, value.type, value.data), Status::Success) << name;
    }

    // Declared before `store_` so that it is destroyed after it: the Store goes first, then its
    // folder.
    TempFolder folder_;
    std::unique_ptr<Store> store_;
};

inline Value utf16(const std::string& text) { return *stringValue(text); }

}  // namespace registry::testing

// Readable statuses in assertion messages.
namespace registry {
// gtest finds this through argument-dependent lookup, so it must stay in the namespace of Status.
inline void PrintTo(Status status, std::ostream* os) { *os << statusName(status); }
}  // namespace registry
