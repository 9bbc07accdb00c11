/*
 * Wraps one SQLite connection and its prepared statements, and turns failed result codes into
 * SqliteError. Database::statement hands out a cached Statement inside a StatementUse; the caller
 * binds parameters, steps and reads columns, and the end of the StatementUse resets the statement
 * for its next use. Bind indexes count from 1, as in ?1, while columns count from 0 and can be
 * read only after step returned true.
 */
#include "sqlite_db.h"

namespace registry::detail {

Database::Database(const std::filesystem::path& file) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        // SQLite can hand back a handle even when opening fails, and the destructor does not run
        // after a throwing constructor, so the handle is closed here, once its message has been
        // copied.
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(rc, reason);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
    statements_.clear();  // statements finalize before the connection closes
    sqlite3_close(db_);
}

// Takes the text of the connection's latest error, so it must run before another call on the
// connection replaces it.
void Database::fail(int code) const {
    throw SqliteError(code, sqlite3_errmsg(db_));
}

void Database::execute(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string reason = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, reason);
    }
}

StatementUse Database::statement(const char* sql) {
    auto& slot = statements_[sql];
    // If preparing throws, the slot stays empty and the next call with this text tries again.
    if (!slot) slot = std::make_unique<Statement>(*this, sql);
    return StatementUse(*slot);
}

StatementUse::~StatementUse() { statement_->reset(); }

Statement::Statement(Database& db, const char* sql) : db_(db) {
    const int rc = sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                                      nullptr);
    if (rc != SQLITE_OK) db.fail(rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t number) {
    if (const int rc = sqlite3_bind_int64(stmt_, index, number); rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before the
    // step.
    const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
    // A zero-length blob must still be a blob, not NULL: bind_zeroblob keeps the type.
    const int rc = blob.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                                : sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(),
                                                      SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) db_.fail(rc);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    db_.fail(rc);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // Resetting alone would keep the old bindings. Its result only repeats an error that step has
    // already thrown.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(stmt_, column);
    // Asked after the text, because a conversion to UTF-8 can change the byte count.
    const int size = sqlite3_column_bytes(stmt_, column);
    return bytes == nullptr ? std::string{}
                            : std::string(reinterpret_cast<const char*>(bytes),
                                          static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length blob too, so only isNull tells it from NULL.
    return bytes == nullptr ? std::vector<std::uint8_t>{}
                            : std::vector<std::uint8_t>(bytes, bytes + size);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

}  // namespace registry::detail
