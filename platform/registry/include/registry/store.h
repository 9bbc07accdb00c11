#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "registry/status.h"
#include "registry/types.h"

namespace registry {

// Thrown only by the Store constructor. what() names the file:
// "cannot open registry store at /x/y.db: <reason>".
class StoreOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The persistent registry: one SQLite database file holding the key tree of every root.
//
// Durability: every call that changes something is one transaction, committed with the WAL
// journal and synchronous=FULL before the call returns. A value that a call wrote survives a
// crash of this program or any other; a write that is cut off leaves the old value or the new
// one, never a mix.
//
// Sharing: any number of Store objects, in this process or others, may open the same file at
// once; each sees the others' committed writes on its next call. A writer waits (up to a few
// seconds) for another writer's transaction instead of failing.
//
// Threads: all members may be called from any thread; calls on one Store are serialized.
// Nothing here checks IRQL: the kernel stand-in does that before calling in. A Store does not
// cross fork(): a child process opens its own.
//
// Names and paths are UTF-8. Paths are relative to a base key and use backslash separators;
// the empty path names the base key itself. Key and value names compare case-insensitively
// (upper-cased) and keep the case they were created with.
//
// Enumeration order: subkeys in the order of their upper-cased names (as Windows does), values
// in the order they were first created (as Windows does); overwriting a value keeps its place.
class Store {
public:
    // Opens or creates the database at `file`, creating missing folders. Throws StoreOpenError.
    explicit Store(const std::filesystem::path& file);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The key a predefined root stands for (ClassesRoot gives LocalMachine\SOFTWARE\Classes).
    KeyRef rootKey(Root root) const;

    Status openKey(KeyRef base, std::string_view subPath, KeyRef& key);
    Status openKey(Root root, std::string_view subPath, KeyRef& key) {
        return openKey(rootKey(root), subPath, key);
    }
    // Opens the key, creating it and any missing parents. `created` (when given) tells whether
    // the final key is new.
    Status createKey(KeyRef base, std::string_view subPath, KeyRef& key, bool* created = nullptr);
    Status createKey(Root root, std::string_view subPath, KeyRef& key, bool* created = nullptr) {
        return createKey(rootKey(root), subPath, key, created);
    }
    bool keyExists(KeyRef base, std::string_view subPath);
    bool keyExists(Root root, std::string_view subPath) { return keyExists(rootKey(root), subPath); }

    // Deletes one key and its values; KeyHasSubkeys when it still has subkeys. The empty path
    // deletes the base key itself.
    Status deleteKey(KeyRef base, std::string_view subPath);
    // Deletes a key with everything below it (the tools' recursive delete).
    Status deleteTree(KeyRef base, std::string_view subPath);

    Status setValue(KeyRef key, std::string_view name, ValueType type,
                    std::span<const std::uint8_t> data);
    Status queryValue(KeyRef key, std::string_view name, Value& value);
    Status deleteValue(KeyRef key, std::string_view name);

    // Index-based enumeration; NoMoreItems past the end.
    Status enumKey(KeyRef key, std::uint32_t index, std::string& name);
    Status enumValue(KeyRef key, std::uint32_t index, NamedValue& value);
    Status queryKeyInfo(KeyRef key, KeyInfo& info);
    // Every subkey or every value of `key` in the order above, read in one pass (a walk of a
    // whole tree uses these: index-based enumeration costs a scan up to the index each call).
    Status listSubkeys(KeyRef key, std::vector<Subkey>& subkeys);
    Status listValues(KeyRef key, std::vector<NamedValue>& values);

    // The root (never ClassesRoot) and the path below it, in the stored case.
    Status keyPath(KeyRef key, Root& root, std::string& path);

    // Runs `body` as one transaction: every change it makes through this Store is committed
    // together when it returns Success and rolled back otherwise. Other Store objects wait
    // while it runs; other threads on this Store block. Nested calls join the outer transaction.
    Status transaction(const std::function<Status()>& body);

    // Text of the last StoreError seen by this Store (for diagnostics only).
    std::string lastError() const;
    // How many calls on this Store ended in StoreError since it was opened (a damaged file, a
    // read-only file or folder, a full disk). A program that cannot see every result, such as a
    // boot that runs a driver, checks it at the end to warn that settings may be lost.
    std::uint64_t failureCount() const;

    // For tests that cut a program off in the middle of its writes: `hook` runs after each
    // change (a key created or deleted, a value set or deleted) that any Store of this process
    // applied, inside the open transaction if there is one, with the number of changes since the
    // hook was set. An empty hook removes it.
    using ChangeHook = std::function<void(std::uint64_t changes)>;
    static void setChangeHook(ChangeHook hook);

private:
    struct Impl;
    std::filesystem::path path_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace registry
