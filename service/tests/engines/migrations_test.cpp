// Migrations on PostgreSQL: each applied once, also when several instances
// start together.
#include "postgres_server.hpp"
#include "store/postgres.hpp"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using penwold::store::DatabaseError;
using penwold::store::Migration;
using penwold::store::PgPool;
using penwold::testing::PostgresServer;

// A schema whose second step fails when run twice (the insert hits the
// primary key), so a repeated migration cannot hide.
std::vector<Migration> schema() {
    // The list is built anew on each call, so a test may push a further entry onto its own copy
    // without changing what other tests see.
    std::vector<Migration> list;
    list.push_back({1,
                    "notes table",
                    "-- sqlite form",
                    nullptr,
                    false,
                    {},
                    "CREATE TABLE notes (id integer PRIMARY KEY, body text NOT NULL, at timestamptz)"});
    list.push_back({2,
                    "first note",
                    "-- sqlite form",
                    nullptr,
                    false,
                    {},
                    "INSERT INTO notes (id, body) VALUES (1, 'first')"});
    // This entry gives no PostgreSQL statement, yet version 3 is still expected in
    // schema_migrations, which is why the tests below look for three rows rather than two.
    list.push_back({3, "a repair only SQLite needed", "-- sqlite form"});
    return list;
}

// Reads through a connection of its own rather than a pool's, so it sees committed rows only. The
// transaction is dropped without a commit, which is enough for a read.
std::vector<std::pair<int, std::string>> recorded(const std::string& url) {
    pqxx::connection conn(url);
    pqxx::work tx(conn);
    std::vector<std::pair<int, std::string>> out;
    for (const auto& row : tx.exec("SELECT version, name FROM schema_migrations ORDER BY version"))
        out.emplace_back(row[0].as<int>(), row[1].as<std::string>());
    return out;
}

TEST(PostgresMigrations, AppliedOnceEachAndRecordedByVersion) {
    const auto url = PostgresServer::shared().create_database();
    PgPool pool(url, 1);
    penwold::store::migrate_postgres(pool, schema());
    penwold::store::migrate_postgres(pool, schema()); // a restart: nothing runs again
    const std::vector<std::pair<int, std::string>> expected{
            {1, "notes table"}, {2, "first note"}, {3, "a repair only SQLite needed"}};
    EXPECT_EQ(recorded(url), expected);

    // A migration added in a later release runs on the next start.
    auto later = schema();
    later.push_back({4, "second note", "", nullptr, false, {}, "INSERT INTO notes (id, body) VALUES (2, 'second')"});
    penwold::store::migrate_postgres(pool, later);
    pqxx::connection conn(url);
    pqxx::work tx(conn);
    // Two rows: id 1 from version 2 and id 2 from version 4. A count of 1 would mean the new
    // migration was passed over because earlier ones were already recorded.
    EXPECT_EQ(tx.exec("SELECT count(*) FROM notes")[0][0].as<int>(), 2);
}

TEST(PostgresMigrations, InstancesStartingTogetherTakeTurns) {
    const auto url = PostgresServer::shared().create_database();
    // Atomic because the six threads may add to it at the same moment. The lambdas hold it and the
    // url by reference, so both must outlive the joins below.
    std::atomic<int> failures{0};
    std::vector<std::thread> instances;
    for (int i = 0; i < 6; ++i)
        instances.emplace_back([&] {
            try {
                // Every thread opens its own pool, as separate processes would, so the turns have
                // to be settled in the database and not by an object they share.
                PgPool pool(url, 1);
                penwold::store::migrate_postgres(pool, schema());
            } catch (const std::exception& e) {
                // An exception leaving a thread function would end the whole test program, so it
                // is turned into a reported failure here.
                ADD_FAILURE() << e.what();
                ++failures;
            }
        });
    for (auto& t : instances) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Three rows and not 18 (six instances times three migrations).
    EXPECT_EQ(recorded(url).size(), 3u);
}

TEST(PostgresMigrations, AFailingMigrationLeavesNothingHalfDoneAndReleasesTheLock) {
    const auto url = PostgresServer::shared().create_database();
    PgPool pool(url, 1);
    auto broken = schema();
    // The first statement of this text is valid and the second fails, so a table named half would
    // remain if the two were not undone together.
    broken.push_back({4,
                      "broken",
                      "",
                      nullptr,
                      false,
                      {},
                      "CREATE TABLE half (id integer); INSERT INTO no_such_table VALUES (1)"});
    EXPECT_THROW(penwold::store::migrate_postgres(pool, broken), DatabaseError);
    // Versions 1 to 3 were pending in the same call and stay recorded: a failure undoes its own
    // migration, not those finished before it.
    EXPECT_EQ(recorded(url).size(), 3u);
    {
        pqxx::connection conn(url);
        pqxx::work tx(conn);
        EXPECT_TRUE(tx.exec("SELECT 1 FROM pg_tables WHERE tablename = 'half'").empty());
    }
    // Another instance is not stuck behind the lock of the failed one.
    PgPool other(url, 1);
    // The failed pool is still open at this point, so a lock tied to its connection would not have
    // been released by closing it.
    EXPECT_NO_THROW(penwold::store::migrate_postgres(other, schema()));
}

TEST(PostgresMigrations, TwoMigrationsWithOneVersionAreRefused) {
    const auto url = PostgresServer::shared().create_database();
    PgPool pool(url, 1);
    auto list = schema();
    // The statement itself is harmless, which leaves the repeated version number as the one reason
    // to refuse the list.
    list.push_back({2, "again", "", nullptr, false, {}, "SELECT 1"});
    EXPECT_THROW(penwold::store::migrate_postgres(pool, list), DatabaseError);
}

TEST(PostgresUrls, RecognisedAndRedacted) {
    EXPECT_TRUE(penwold::store::is_postgres_url("postgresql://u@h/db"));
    EXPECT_TRUE(penwold::store::is_postgres_url("postgres://u@h/db"));
    EXPECT_FALSE(penwold::store::is_postgres_url("/var/lib/penwold/service.db"));
    // The password alone is masked; user, host, port and database name stay readable. A URL
    // without a password, as in the next case, comes back unchanged.
    EXPECT_EQ(penwold::store::redact_postgres_url("postgresql://penwold:s3cret@db:5432/penwold"),
              "postgresql://penwold:***@db:5432/penwold");
    EXPECT_EQ(penwold::store::redact_postgres_url("postgresql://penwold@db/penwold"),
              "postgresql://penwold@db/penwold");
}

TEST(PostgresPool, ALostConnectionIsOpenedAgain) {
    const auto url = PostgresServer::shared().create_database();
    PgPool pool(url, 1);
    int first_pid = 0;
    {
        auto conn = pool.acquire();
        pqxx::nontransaction n(*conn);
        // The process id identifies the server side of this connection. The block then ends,
        // handing the connection back before it is cut.
        first_pid = n.exec("SELECT pg_backend_pid()")[0][0].as<int>();
    }
    {
        pqxx::connection admin(url);
        pqxx::nontransaction n(admin);
        n.exec_params("SELECT pg_terminate_backend($1)", first_pid);
    }
    // The first use after the server dropped it fails (the request may be
    // tried again); the next one finds a fresh connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            auto conn = pool.acquire();
            pqxx::nontransaction n(*conn);
            EXPECT_NE(n.exec("SELECT pg_backend_pid()")[0][0].as<int>(), first_pid);
            // Reaching this line is the success path. Only a broken connection leads to the second
            // attempt; another kind of exception fails the test at once.
            return;
        } catch (const pqxx::broken_connection&) {}
    }
    FAIL() << "the pool kept handing out the dropped connection";
}

} // namespace
