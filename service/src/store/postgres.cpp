/*
 * Keeps a fixed set of libpqxx connections and brings the PostgreSQL schema up to date through one
 * of them. A lease takes a slot number off the free list under the mutex and its destructor puts
 * the number back, so the pool must outlive its leases. Migrations hold one lease from start to
 * finish, because their advisory lock belongs to that connection's session. libpqxx errors from
 * connecting and migrating leave as DatabaseError.
 */
#include "store/postgres.hpp"

#include <pqxx/pqxx>

#include <algorithm>
#include <functional>
#include <utility>

namespace penwold::store {

namespace {

// The advisory lock key the migrations run under ("penwold" in ASCII).
constexpr long long kMigrationLock = 0x70656e776f6c64;

std::unique_ptr<pqxx::connection> connect(const std::string& url) {
    try {
        return std::make_unique<pqxx::connection>(url);
    } catch (...) {
        rethrow_as_database_error();
    }
}

} // namespace

bool is_postgres_url(std::string_view database) {
    // rfind with position 0 tests the prefix alone, without searching the rest; the match is
    // case-sensitive.
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::string redact_postgres_url(std::string_view url) {
    std::string out(url);
    const auto scheme = out.find("://");
    if (scheme == std::string::npos) return out;
    const auto at = out.find('@', scheme + 3);
    if (at == std::string::npos) return out;
    const auto colon = out.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) return out;
    return out.substr(0, colon + 1) + "***" + out.substr(at);
}

void rethrow_as_database_error() {
    try {
        // A bare throw needs an exception in flight; without one the process terminates. The
        // specific handlers must stay above pqxx::failure, their base class, which would otherwise
        // catch them first.
        throw;
    } catch (const pqxx::broken_connection& e) {
        throw DatabaseError(std::string("database connection lost: ") + e.what());
    } catch (const pqxx::serialization_failure& e) {
        throw DatabaseError(std::string("database busy: ") + e.what());
    } catch (const pqxx::deadlock_detected& e) {
        throw DatabaseError(std::string("database busy: ") + e.what());
    } catch (const pqxx::in_doubt_error& e) {
        // The commit may have taken effect before the connection was lost, so this is not reported
        // as retryable: a second try could apply the write twice.
        throw DatabaseError(std::string("commit in doubt: ") + e.what(), base::ErrorKind::internal);
    } catch (const pqxx::failure& e) {
        throw DatabaseError(std::string("database: ") + e.what(), base::ErrorKind::internal);
    } catch (const pqxx::usage_error& e) {
        throw DatabaseError(std::string("database: ") + e.what(), base::ErrorKind::internal);
    }
}

PgPool::PgPool(std::string url, std::size_t size) : url_(std::move(url)) {
    // With no slots at all, acquire() would wait forever.
    if (size == 0) size = 1;
    all_.reserve(size);
    free_.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        all_.push_back(connect(url_));
        free_.push_back(i);
    }
}

PgPool::~PgPool() = default;

// The emptied source no longer releases, so a slot goes back to the free list once.
PgPool::Lease::Lease(Lease&& other) noexcept : pool_(other.pool_), slot_(other.slot_), conn_(other.conn_) {
    other.pool_ = nullptr;
    other.conn_ = nullptr;
}

PgPool::Lease::~Lease() {
    if (pool_ && conn_) pool_->release(slot_);
}

PgPool::Lease PgPool::acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !free_.empty(); });
    const std::size_t slot = free_.back();
    free_.pop_back();
    // Unlocked before any reconnect, so a slow connect doesn't hold up other threads taking or
    // returning slots.
    lock.unlock();
    // Only the holder of a slot touches its connection.
    if (!all_[slot]->is_open()) {
        // The server went away (restarted, failed over): connect again.
        try {
            all_[slot] = connect(url_);
        } catch (...) {
            // No Lease exists yet to return the slot. The closed connection stays in place, so the
            // next taker tries to connect again.
            release(slot);
            throw;
        }
    }
    return Lease(this, slot, all_[slot].get());
}

void PgPool::release(std::size_t slot) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(slot);
    }
    available_.notify_one();
}

void migrate_postgres(PgPool& pool, const std::vector<Migration>& migrations) {
    std::vector<const Migration*> ordered;
    ordered.reserve(migrations.size());
    for (const auto& m : migrations) ordered.push_back(&m);
    std::sort(ordered.begin(), ordered.end(),
              [](const Migration* a, const Migration* b) { return a->version < b->version; });
    // Sorting has put equal versions side by side: 3, 1, 3 becomes 1, 3, 3. A bad list is refused
    // before a connection is leased.
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        if (ordered[i]->version == ordered[i - 1]->version)
            throw DatabaseError("migrate: two migrations share version " + std::to_string(ordered[i]->version));
    }
    for (const Migration* m : ordered)
        if (m->version <= 0) throw DatabaseError("migrate: versions start at 1");

    auto conn = pool.acquire();
    const auto plain = [&](const std::string& sql, auto&&... args) {
        pqxx::nontransaction n(*conn);
        return n.exec_params(sql, std::forward<decltype(args)>(args)...);
    };
    try {
        // A session lock: held across the migrations' own transactions, let
        // go by the unlock below or, should this process die, by the end of
        // its session.
        plain("SELECT pg_advisory_lock($1)", kMigrationLock);
        // Runs before the lease ends, since a pooled connection would otherwise carry the lock on.
        // Errors are swallowed because a throw during unwinding would terminate the process.
        struct Unlock {
            std::function<void()> run;
            ~Unlock() {
                try {
                    run();
                } catch (...) {}
            }
        } unlock{[&] { plain("SELECT pg_advisory_unlock($1)", kMigrationLock); }};
        plain("CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, name text NOT NULL, "
              "applied_at timestamptz NOT NULL DEFAULT now())");
        for (const Migration* m : ordered) {
            pqxx::work tx(*conn);
            // Looked up per version, not against the highest: with 1, 2 and 4 recorded, a later 3
            // still runs.
            if (!tx.exec_params("SELECT 1 FROM schema_migrations WHERE version = $1", m->version).empty()) continue;
            if (m->then && !m->postgres_sql.empty())
                throw DatabaseError("migrate: " + m->name + " computes in C++, which its PostgreSQL form cannot",
                                    base::ErrorKind::internal);
            if (!m->postgres_sql.empty()) tx.exec(m->postgres_sql);
            // Shares the transaction with the schema change, so a failure leaves neither behind.
            tx.exec_params("INSERT INTO schema_migrations (version, name) VALUES ($1, $2)", m->version, m->name);
            tx.commit();
        }
    } catch (const DatabaseError&) {
        throw;
    } catch (...) {
        rethrow_as_database_error();
    }
}

} // namespace penwold::store
