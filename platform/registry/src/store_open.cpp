// Opening a store: the file, the journal settings, the tables and the fixed keys.

#include <chrono>
#include <system_error>
#include <thread>

#include "registry/text.h"
#include "store_impl.h"

namespace registry {

using detail::Database;
using detail::kCurrentUserId;
using detail::kLocalMachineId;
using detail::kRootRows;
using detail::kUsersId;
using detail::SqliteError;

namespace {

// Version of the table layout below, kept in the file's user_version.
constexpr std::int64_t kSchemaVersion = 1;
// How long a writer waits for another connection's transaction before giving up.
constexpr int kBusyTimeoutMs = 10000;
constexpr auto kOpenRetryPause = std::chrono::milliseconds(5);

// HKEY_CLASSES_ROOT is LocalMachine\SOFTWARE\Classes; both keys are protected from deletion so
// that the view always has something to point at.
constexpr std::string_view kSoftwareKeyName = "SOFTWARE";
constexpr std::string_view kClassesKeyName = "Classes";

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    protected INTEGER NOT NULL DEFAULT 0,
    last_write INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, folded);
CREATE TABLE IF NOT EXISTS key_values(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS values_by_name ON key_values(key, folded);
CREATE INDEX IF NOT EXISTS values_in_order ON key_values(key);
)sql";

}  // namespace

// Finds HKEY_CLASSES_ROOT's key in a store that is already set up.
bool Store::Impl::findClassesKey() {
    const auto software = child(kLocalMachineId, *foldName(kSoftwareKeyName));
    const auto classes = software ? child(*software, *foldName(kClassesKeyName)) : std::nullopt;
    if (classes) classesId = *classes;
    return classes.has_value();
}

// Creates the tables, the roots and the protected keys of a new store. An existing store is
// only read, so opening costs no write.
void Store::Impl::initialize(std::int64_t version) {
    if (version == kSchemaVersion && findClassesKey()) return;
    db.execute("BEGIN IMMEDIATE");
    try {
        db.execute(kSchema);
        for (const auto& row : kRootRows) {
            auto q = db.statement(
                "INSERT OR IGNORE INTO keys(id, parent, name, folded, protected, last_write) "
                "VALUES(?1, NULL, ?2, ?2, 1, ?3)");
            q->bind(1, row.id).bind(2, std::string_view(row.name)).bind(3, detail::nowNanos()).run();
        }
        const std::int64_t software = ensureProtected(kLocalMachineId, kSoftwareKeyName);
        classesId = ensureProtected(software, kClassesKeyName);
        db.execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        db.execute("COMMIT");
    } catch (...) {
        if (!db.inAutocommit()) db.execute("ROLLBACK");
        throw;
    }
}

std::int64_t Store::Impl::ensureProtected(std::int64_t parent, std::string_view name) {
    const std::string folded = *foldName(name);
    if (const auto existing = child(parent, folded)) {
        auto q = db.statement("UPDATE keys SET protected = 1 WHERE id = ?1");
        q->bind(1, *existing).run();
        return *existing;
    }
    return insertKey(parent, name, folded, true);
}

namespace {

[[noreturn]] void failOpen(const std::filesystem::path& file, const std::string& reason) {
    throw StoreOpenError("cannot open registry store at " + file.string() + ": " + reason);
}

std::string pragmaText(Database& db, const char* sql) {
    auto q = db.statement(sql);
    return q->step() ? q->text(0) : std::string{};
}

std::int64_t pragmaInteger(Database& db, const char* sql) {
    auto q = db.statement(sql);
    return q->step() ? q->integer(0) : 0;
}

}  // namespace

Store::Store(const std::filesystem::path& file) : path_(file) {
    std::error_code error;
    if (file.empty()) failOpen(file, "no file name given");
    if (std::filesystem::is_directory(file, error)) failOpen(file, "it is a folder");
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) failOpen(file, "cannot create folder " + file.parent_path().string() + ": " +
                                      error.message());
    }
    // Two programs that open a new file at the same moment both try to switch it to the
    // write-ahead log, and SQLite answers one of them "busy" without calling the busy handler
    // (waiting could deadlock). The loser starts over until the busy timeout has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (true) {
        try {
            impl_ = std::make_unique<Impl>(file);
            Database& db = impl_->db;
            sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
            const std::int64_t version = pragmaInteger(db, "PRAGMA user_version");
            if (version > kSchemaVersion) {
                failOpen(file, "written by a newer version (layout " + std::to_string(version) + ")");
            }
            if (pragmaText(db, "PRAGMA journal_mode = WAL") != "wal") {
                failOpen(file, "the file system does not support a write-ahead log");
            }
            db.execute("PRAGMA synchronous = FULL");
            impl_->initialize(version);
            return;
        } catch (const SqliteError& sqlite) {
            impl_.reset();
            const int primary = sqlite.code() & 0xFF;  // without the extended-code bits
            const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
            if (!busy || std::chrono::steady_clock::now() >= deadline) failOpen(file, sqlite.what());
            std::this_thread::sleep_for(kOpenRetryPause);
        }
    }
}

Store::~Store() = default;

KeyRef Store::rootKey(Root root) const {
    switch (root) {
    case Root::LocalMachine: return KeyRef{kLocalMachineId};
    case Root::CurrentUser: return KeyRef{kCurrentUserId};
    case Root::ClassesRoot: return KeyRef{impl_->classesId};
    case Root::Users: return KeyRef{kUsersId};
    }
    return KeyRef{};
}

}  // namespace registry
