#pragma once

// A thin RAII layer over the SQLite C API for the store: one connection, cached prepared
// statements, and errors turned into SqliteError (caught at the Store boundary; nothing here
// escapes the library).

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace registry::detail {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class Statement;

// A cached statement in use: resets it when the scope ends, so no half-read query keeps a read
// snapshot open (which would hide other connections' commits).
class StatementUse {
public:
    explicit StatementUse(Statement& statement) : statement_(&statement) {}
    ~StatementUse();
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    Statement* operator->() const { return statement_; }
    Statement& operator*() const { return *statement_; }

private:
    Statement* statement_;
};

class Database {
public:
    // Opens (creating) the file; throws SqliteError with SQLite's reason.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs SQL text without results (pragmas, schema, transaction control).
    void execute(const char* sql);
    // The connection's prepared statement for this SQL text, ready for binding. The text must
    // outlive the Database (string literals do): it is the cache key. One use of a given text
    // at a time.
    StatementUse statement(const char* sql);

    bool inAutocommit() const { return sqlite3_get_autocommit(db_) != 0; }
    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail(int code) const;

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

class Statement {
public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::span<const std::uint8_t> blob);
    Statement& bindNull(int index);

    // Steps once: true while a row is there. Throws on errors.
    bool step();
    // Steps to the end, for statements without results.
    void run();
    // Resets for the next use and drops bindings.
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    bool isNull(int column) const;

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace registry::detail
