#pragma once

// PostgreSQL through libpqxx: a fixed set of connections to one database,
// leased by the request handlers, and the migrations of the same list the
// SQLite layer applies (each migration's `postgres_sql`). Every statement
// binds its values as parameters; no SQL is ever built from outside input.
//
// Several service instances share one PostgreSQL: whatever decides
// correctness runs in the database (row locks, unique keys), never in one
// process's memory.

#include "store/database.hpp"

#include <pqxx/connection>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::store {

// True for a connection URL (postgresql://... or postgres://...).
bool is_postgres_url(std::string_view database);

// The URL with its password replaced by "***", for the log.
std::string redact_postgres_url(std::string_view url);

class PgPool {
public:
    // Opens `size` connections to `url`. Throws DatabaseError when the
    // database cannot be reached.
    PgPool(std::string url, std::size_t size);
    ~PgPool();

    class Lease {
    public:
        Lease(Lease&&) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease(); // hands the connection back
        pqxx::connection& operator*() const { return *conn_; }
        pqxx::connection* operator->() const { return conn_; }

    private:
        friend class PgPool;
        Lease(PgPool* pool, std::size_t slot, pqxx::connection* conn) : pool_(pool), slot_(slot), conn_(conn) {}
        PgPool* pool_;
        std::size_t slot_;
        pqxx::connection* conn_;
    };

    // Blocks until a connection is free; a connection the server dropped is
    // opened again first.
    Lease acquire();

    const std::string& url() const { return url_; }

private:
    void release(std::size_t slot);
    std::string url_;
    std::vector<std::unique_ptr<pqxx::connection>> all_;
    std::vector<std::size_t> free_; // slots of all_ not leased
    std::mutex mutex_;
    std::condition_variable available_;
};

// Applies every migration not applied yet (recorded in schema_migrations),
// in version order, each in its own transaction, under a session advisory
// lock: instances starting together take turns, and the later ones find
// everything applied. A migration without `postgres_sql` is recorded only.
void migrate_postgres(PgPool& pool, const std::vector<Migration>& migrations);

// Called inside a catch block: throws the exception in flight again as a
// DatabaseError; a lost connection or a serialization failure is
// `unavailable` (the request may succeed when tried again), the rest
// `internal`. Anything that is not libpqxx's goes on unchanged.
[[noreturn]] void rethrow_as_database_error();

} // namespace penwold::store
