#pragma once

// A thin RAII layer over one SQLite connection. Every statement binds its
// values as parameters; no SQL is ever built from outside input.

#include "base/error.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace penwold::store {

// Thrown only for what the caller cannot handle as an expected outcome
// (a broken database file, a failed commit, misuse of the API).
// An unavailable Error: the request may succeed when tried again.
struct DatabaseError : base::Error {
    explicit DatabaseError(const std::string& message, base::ErrorKind kind = base::ErrorKind::unavailable)
        : base::Error(kind, message) {}
    int code = 0;
};

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // Parameters are 1-based, as in SQLite.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind_null(int index);
    Statement& bind(int index, const std::optional<std::string>& text); // null when empty optional

    // Steps once. True while a row is available.
    bool step();
    // Runs to completion (for statements without rows).
    void run();
    void reset();

    // Columns are 0-based, as in SQLite.
    bool is_null(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt);
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// A statement from the connection's cache, reset (bindings cleared) when the
// lease ends, so a half-stepped query never holds its read snapshot open.
class CachedStatement {
public:
    explicit CachedStatement(Statement& stmt) : stmt_(&stmt) {}
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    ~CachedStatement() { stmt_->reset(); }
    Statement* operator->() const { return stmt_; }
    Statement& operator*() const { return *stmt_; }

private:
    Statement* stmt_;
};

class Database;

struct Migration {
    int version;      // strictly increasing across the whole schema
    std::string name; // shown in the log when applied
    std::string sql;  // one or more statements, run in one transaction
    // Runs after `sql`, in the same transaction: for what SQL alone cannot
    // compute (figures counted from stored text).
    std::function<void(Database&)> then = nullptr;
    // For a migration that rebuilds a table others refer to: foreign keys
    // are off while it runs (a DROP TABLE would otherwise cascade), and
    // checked before it commits.
    bool rebuilds_tables = false;
    // For databases written before each applied migration was recorded (only
    // the highest version was kept then): a query that finds a row when this
    // migration's schema is already there. Such a migration is recorded as
    // applied instead of being run again.
    std::string present_if = {};
    // The same migration for PostgreSQL (store/postgres.hpp), in its own
    // types. Empty when the migration only repairs what SQLite alone needed:
    // it is then recorded as applied there without running anything.
    std::string postgres_sql = {};
};

class Database {
public:
    // Opens (creating when missing) the file at `path` in WAL mode with
    // foreign keys on and a busy timeout, so concurrent writers wait.
    static std::unique_ptr<Database> open(const std::string& path);
    ~Database();

    Statement prepare(std::string_view sql);
    // The same statement each time for the same SQL text, prepared once per
    // connection; for the hot paths (saves, loads). One lease of a given SQL
    // text at a time.
    CachedStatement cached(std::string_view sql);
    void exec(std::string_view sql); // for fixed SQL only, never with outside input
    std::int64_t last_insert_rowid() const;
    int changes() const;

    // Applies every migration not applied yet (recorded in
    // `schema_migrations`), in version order, each in its own transaction.
    // A migration added later with a lower version than one applied before
    // still runs.
    void migrate(const std::vector<Migration>& migrations);
    // The highest schema version applied, kept in `PRAGMA user_version`.
    int user_version();

    // RAII transaction: BEGIN IMMEDIATE on construction, ROLLBACK on
    // destruction unless commit() succeeded. commit() throws on failure, so a
    // write is only acknowledged after it is durable.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        ~Transaction();
        void commit();

    private:
        Database& db_;
        std::unique_lock<std::recursive_mutex> turn_;
        bool done_ = false;
    };

    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db);
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
};

} // namespace penwold::store
