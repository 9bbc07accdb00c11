#pragma once

// The inside of registry::Store, shared by the file that opens a store and the file of its
// operations. Every member is called with `mutex` held.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "names.h"
#include "registry/store.h"
#include "sqlite_db.h"

namespace registry {

namespace detail {

// The roots are rows with fixed ids and no parent. HKEY_CLASSES_ROOT has no row of its own.
inline constexpr std::int64_t kLocalMachineId = 1;
inline constexpr std::int64_t kCurrentUserId = 2;
inline constexpr std::int64_t kUsersId = 3;

struct RootRow {
    std::int64_t id;
    Root root;
    const char* name;
};
inline constexpr RootRow kRootRows[] = {
    {kLocalMachineId, Root::LocalMachine, "HKEY_LOCAL_MACHINE"},
    {kCurrentUserId, Root::CurrentUser, "HKEY_CURRENT_USER"},
    {kUsersId, Root::Users, "HKEY_USERS"},
};

inline std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace detail

struct Store::Impl {
    using Database = detail::Database;
    using KeyName = detail::KeyName;
    using SqliteError = detail::SqliteError;

    explicit Impl(const std::filesystem::path& file) : db(file) {}

    Database db;
    std::recursive_mutex mutex;
    int depth = 0;  // transaction scopes open on this connection
    std::int64_t classesId = 0;
    std::string lastError;
    std::uint64_t failures = 0;

    // BEGIN IMMEDIATE (writes) or BEGIN (reads) for the outermost scope, a savepoint inside
    // another, so a failed operation inside Store::transaction undoes only itself. Taking the
    // write lock up front lets the busy timeout wait for other writers; a deferred upgrade
    // could fail at once instead.
    class Scope {
    public:
        enum class Kind { Read, Write };
        Scope(Impl& impl, Kind kind) : impl_(impl), outer_(impl.depth == 0) {
            impl_.db.execute(outer_ ? (kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN")
                                    : "SAVEPOINT nested");
            ++impl_.depth;
        }
        ~Scope() {
            --impl_.depth;
            if (done_) return;
            try {
                if (outer_) {
                    if (!impl_.db.inAutocommit()) impl_.db.execute("ROLLBACK");
                } else {
                    impl_.db.execute("ROLLBACK TO nested");
                    impl_.db.execute("RELEASE nested");
                }
            } catch (const SqliteError&) {
                // SQLite already rolled the transaction back itself (I/O error, full disk).
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // Ends the scope keeping its changes; returns `status` for a tail call.
        Status commit(Status status = Status::Success) {
            impl_.db.execute(outer_ ? "COMMIT" : "RELEASE nested");
            done_ = true;
            return status;
        }

    private:
        Impl& impl_;
        bool outer_;
        bool done_ = false;
    };

    // Runs one operation under the connection lock, turning database failures into StoreError.
    template <typename Operation>
    Status guarded(Operation&& operation) {
        std::lock_guard lock(mutex);
        try {
            return operation();
        } catch (const SqliteError& error) {
            lastError = error.what();
            ++failures;
            return Status::StoreError;
        } catch (const std::bad_alloc&) {
            lastError = "out of memory";
            ++failures;
            return Status::StoreError;
        }
    }

    bool alive(std::int64_t id) {
        auto q = db.statement("SELECT 1 FROM keys WHERE id = ?1");
        return q->bind(1, id).step();
    }

    std::optional<std::int64_t> child(std::int64_t parent, const std::string& folded) {
        auto q = db.statement("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
        if (!q->bind(1, parent).bind(2, folded).step()) return std::nullopt;
        return q->integer(0);
    }

    // Walks `names` down from `base`; NotFound when a key on the way is missing.
    Status walk(std::int64_t base, const std::vector<KeyName>& names, std::int64_t& id) {
        if (!alive(base)) return Status::KeyDeleted;
        id = base;
        for (const auto& name : names) {
            const auto next = child(id, name.folded);
            if (!next) return Status::NotFound;
            id = *next;
        }
        return Status::Success;
    }

    std::size_t depthOf(std::int64_t id) {
        auto q = db.statement(
            "WITH RECURSIVE up(id, parent) AS (SELECT id, parent FROM keys WHERE id = ?1 "
            "UNION ALL SELECT keys.id, keys.parent FROM keys JOIN up ON keys.id = up.parent) "
            "SELECT count(*) - 1 FROM up");
        q->bind(1, id).step();
        return static_cast<std::size_t>(q->integer(0));
    }

    std::int64_t insertKey(std::optional<std::int64_t> parent, std::string_view name,
                           std::string_view folded, bool isProtected) {
        auto q = db.statement(
            "INSERT INTO keys(parent, name, folded, protected, last_write) "
            "VALUES(?1, ?2, ?3, ?4, ?5)");
        if (parent) {
            q->bind(1, *parent);
        } else {
            q->bindNull(1);
        }
        q->bind(2, name).bind(3, folded).bind(4, std::int64_t{isProtected}).bind(5, detail::nowNanos());
        q->run();
        return sqlite3_last_insert_rowid(db.handle());
    }

    void touch(std::int64_t id) {
        auto q = db.statement("UPDATE keys SET last_write = ?2 WHERE id = ?1");
        q->bind(1, id).bind(2, detail::nowNanos()).run();
    }

    std::optional<std::int64_t> parentOf(std::int64_t id) {
        auto q = db.statement("SELECT parent FROM keys WHERE id = ?1");
        if (!q->bind(1, id).step() || q->isNull(0)) return std::nullopt;
        return q->integer(0);
    }

    bool isProtected(std::int64_t id) {
        auto q = db.statement("SELECT protected FROM keys WHERE id = ?1");
        return q->bind(1, id).step() && q->integer(0) != 0;
    }

    bool hasSubkeys(std::int64_t id) {
        auto q = db.statement("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        return q->bind(1, id).step();
    }

    // Opening (store_open.cpp).
    bool findClassesKey();
    void initialize(std::int64_t version);
    std::int64_t ensureProtected(std::int64_t parent, std::string_view name);
};

}  // namespace registry
