/*
 * Exercises the storage layer from the bottom up against real SQLite files in temporary folders:
 * the connection with its statements, transactions and migrations, then the pool that lends
 * connections out, then the workspace store built on that pool. The store tests share a fixture
 * that migrates the schema through one lease before the store is created, and that gives the store
 * a fixed clock. Some tests go past the store and use a pooled connection to put rows in place.
 */
#include "base/clock.hpp"
#include "base/random.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace penwold::store;

namespace {

// Used as the store's clock, so timestamps can be compared exactly. The 250 ms part makes a lost
// or misprinted fraction visible.
std::chrono::system_clock::time_point fixed_time() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250)); // 2026-01-01T00:00:00.250Z
}

TEST(Database, OpensInWalWithForeignKeysAndFullSync) {
    TempDir dir;
    auto db = Database::open((dir.path() / "db.sqlite3").string());
    const std::pair<const char*, const char*> pragmas[] = {
            {"PRAGMA journal_mode", "wal"}, {"PRAGMA foreign_keys", "1"}, {"PRAGMA synchronous", "2"}};
    for (const auto& [sql, expected] : pragmas) {
        auto stmt = db->prepare(sql);
        // Reading a column needs a current row, so a failed step ends the test here instead of
        // going on to text().
        ASSERT_TRUE(stmt.step());
        EXPECT_EQ(stmt.text(0), expected) << sql;
    }
}

TEST(Database, BoundTextIsStoredVerbatim) {
    TempDir dir;
    auto db = Database::open((dir.path() / "db.sqlite3").string());
    db->exec("CREATE TABLE t (v TEXT)");
    // Spliced into the SQL, the quote would close the literal and the rest would drop the table.
    // Bound as a parameter it is only data, and the non-ASCII bytes must survive too.
    const std::string hostile = "x'); DROP TABLE t; --\xE2\x80\x9C";
    db->prepare("INSERT INTO t (v) VALUES (?1)").bind(1, hostile).run();
    // An empty optional is bound as SQL NULL, which reads back as no value rather than as an empty
    // string.
    db->prepare("INSERT INTO t (v) VALUES (?1)").bind(1, std::optional<std::string>{}).run();
    auto stmt = db->prepare("SELECT v FROM t ORDER BY rowid");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.text(0), hostile);
    ASSERT_TRUE(stmt.step());
    EXPECT_FALSE(stmt.optional_text(0));
    EXPECT_FALSE(stmt.step());
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
    TempDir dir;
    auto db = Database::open((dir.path() / "db.sqlite3").string());
    db->exec("CREATE TABLE t (v INTEGER)");
    {
        Database::Transaction tx(*db);
        db->prepare("INSERT INTO t VALUES (1)").run();
    } // no commit: rolled back
    // Unwinding destroys tx before the handler runs, so the insert is undone and the connection is
    // free for the next transaction.
    try {
        Database::Transaction tx(*db);
        db->prepare("INSERT INTO t VALUES (2)").run();
        throw std::runtime_error("handler failed");
    } catch (const std::runtime_error&) {}
    {
        Database::Transaction tx(*db);
        db->prepare("INSERT INTO t VALUES (3)").run();
        tx.commit();
    }
    // Each transaction inserted a different number, so the joined text tells which ones survived:
    // only 3, the committed one.
    auto stmt = db->prepare("SELECT group_concat(v) FROM t");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.text(0), "3");
}

TEST(Database, ErrorsCarryTheSqliteCode) {
    TempDir dir;
    auto db = Database::open((dir.path() / "db.sqlite3").string());
    db->exec("CREATE TABLE t (v INTEGER PRIMARY KEY)");
    db->prepare("INSERT INTO t VALUES (1)").run();
    try {
        db->prepare("INSERT INTO t VALUES (1)").run();
        FAIL() << "a duplicate key must throw";
    } catch (const DatabaseError& e) {
        // Extended SQLite codes keep the primary code in the low byte: 1555, for a primary key, is
        // 6 * 256 + 19, so the mask gives 19 with or without extended codes.
        EXPECT_EQ(e.code & 0xff, 19); // SQLITE_CONSTRAINT
    }
    EXPECT_THROW(db->prepare("SELEC nonsense"), DatabaseError);
}

TEST(Database, MigrationsApplyOnceInVersionOrder) {
    TempDir dir;
    const auto path = (dir.path() / "db.sqlite3").string();
    // Deliberately out of order: version 1 creates the log table, so running 101 first would fail.
    // Each step logs its own number, which records the order they ran in.
    std::vector<Migration> migrations = {
            {101, "second list", "INSERT INTO log VALUES ('101')"},
            {1, "first", "CREATE TABLE log (v TEXT); INSERT INTO log VALUES ('1')"},
            {2, "more", "INSERT INTO log VALUES ('2')"},
    };
    {
        auto db = Database::open(path);
        db->migrate(migrations);
        db->migrate(migrations); // a restart applies nothing again
        EXPECT_EQ(db->user_version(), 101);
    }
    auto db = Database::open(path);
    // The first insert succeeds and the second fails for want of a table, so the whole step must
    // be undone: neither the '102' row nor the version number may remain.
    migrations.push_back({102, "broken", "INSERT INTO log VALUES ('102'); INSERT INTO nowhere VALUES (1)"});
    EXPECT_THROW(db->migrate(migrations), DatabaseError);
    EXPECT_EQ(db->user_version(), 101); // the failed step left nothing behind
    auto stmt = db->prepare("SELECT group_concat(v, ',') FROM log");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.text(0), "1,2,101");

    // Two steps with the same version are refused, even though 5 is below the current version and
    // both statements are valid.
    EXPECT_THROW(db->migrate({{5, "a", "SELECT 1"}, {5, "b", "SELECT 1"}}), DatabaseError);
}

TEST(Pool, WaitsForAConnectionToComeBack) {
    TempDir dir;
    Pool pool((dir.path() / "db.sqlite3").string(), 1);
    std::atomic<bool> released{false};
    std::atomic<bool> acquired_after_release{false};
    // Declared outside the block so that it is joined after the lease is returned. Joining inside
    // would deadlock, since the thread waits for that very connection.
    std::thread other;
    {
        auto lease = pool.acquire();
        other = std::thread([&] {
            auto second = pool.acquire(); // blocks: the only connection is leased
            acquired_after_release = released.load();
        });
        // Set while the lease is still held. The second acquire can't return before the lease
        // ends, so the thread must read true.
        released = true;
    }
    other.join();
    EXPECT_TRUE(acquired_after_release);
}

TEST(Ids, RandomUrlSafeAndTimestampsInUtcMillis) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = penwold::base::random_id();
        EXPECT_EQ(id.size(), 22u);
        EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(penwold::base::format_timestamp(fixed_time()), "2026-01-01T00:00:00.250Z");
    EXPECT_EQ(penwold::base::format_timestamp(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

class WorkspaceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = std::make_shared<Pool>((dir.path() / "db.sqlite3").string(), 2);
        // The temporary lease lasts for this one statement, so the connection is back in the pool
        // before the store needs it.
        pool->acquire()->migrate(workspace_migrations());
        store = std::make_unique<SqliteWorkspaceStore>(pool, fixed_time);
    }
    // Members are destroyed in reverse order: the store, then the fixture's hold on the pool, then
    // the folder with the database file.
    TempDir dir;
    std::shared_ptr<Pool> pool;
    std::unique_ptr<SqliteWorkspaceStore> store;
};

TEST_F(WorkspaceStoreTest, ProjectComesWithBriefAndSystemFolders) {
    auto id = store->create_project({"alice", "The Long Road", "fiction", "A quiet story.\n\nIn two parts."});
    auto projects = store->projects("alice", std::nullopt);
    ASSERT_EQ(projects.size(), 1u);
    const auto& p = projects[0];
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.name, "The Long Road");
    EXPECT_EQ(p.kind, "fiction");
    EXPECT_EQ(p.language, "auto");
    EXPECT_EQ(p.created_at, "2026-01-01T00:00:00.250Z");
    // One brief plus five system folders.
    ASSERT_EQ(p.documents.size(), 6u);

    const auto& brief = p.documents[0];
    EXPECT_EQ(brief.title, "Project Brief");
    EXPECT_EQ(brief.node_kind, "document");
    EXPECT_FALSE(brief.parent_id);
    EXPECT_EQ(brief.content_text, "A quiet story.\n\nIn two parts.");
    EXPECT_NE(brief.content_json.find("\"type\":\"doc\""), std::string::npos);

    std::set<std::string> roles;
    for (std::size_t i = 1; i < p.documents.size(); ++i) {
        const auto& f = p.documents[i];
        EXPECT_EQ(f.node_kind, "folder");
        EXPECT_FALSE(f.parent_id);
        ASSERT_TRUE(f.system_role);
        roles.insert(*f.system_role);
    }
    EXPECT_EQ(roles, (std::set<std::string>{"characters", "locations", "periods", "charter", "sources"}));
}

TEST_F(WorkspaceStoreTest, OwnersSeeOnlyTheirOwnProjectsInCreationOrder) {
    auto a1 = store->create_project({"alice", "One", "fiction", ""});
    auto b1 = store->create_project({"bob", "Bob's", "other", ""});
    // Bob's project was made between Alice's two, and the fixed clock gives all three the same
    // creation time, so neither that time nor an unfiltered list can produce the expected order.
    auto a2 = store->create_project({"alice", "Two", "nonfiction", ""});

    auto alice = store->projects("alice", std::nullopt);
    ASSERT_EQ(alice.size(), 2u);
    EXPECT_EQ(alice[0].id, a1);
    EXPECT_EQ(alice[1].id, a2);
    for (const auto& p : alice)
        for (const auto& d : p.documents) EXPECT_EQ(d.project_id, p.id);

    struct Case {
        const char* owner;
        std::string project;
        std::size_t found;
    };
    // Another owner's project and a missing one look the same to the caller: an empty list, not an
    // error.
    const Case cases[] = {
            {"alice", a2, 1}, {"bob", b1, 1},   {"bob", a1, 0},
            {"alice", b1, 0}, {"carol", a1, 0}, {"alice", "missing", 0},
    };
    for (const auto& c : cases) {
        auto found = store->projects(c.owner, c.project);
        EXPECT_EQ(found.size(), c.found) << c.owner << " asking for " << c.project;
        if (c.found) EXPECT_EQ(found[0].documents.size(), 6u);
    }
}

TEST_F(WorkspaceStoreTest, ConcurrentCreationsAllLand) {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<std::string> ids;
    // Eight threads with ten projects each share two connections, so they compete for leases as
    // well as for the database. The value t is captured by copy because the loop changes it; t *
    // 10 + i then names P0 to P79.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                auto id = store->create_project({"alice", "P" + std::to_string(t * 10 + i), "fiction", ""});
                // Guards the set alone; the store call stays outside the lock so that creations
                // really overlap.
                std::lock_guard lock(mutex);
                ids.insert(id);
            }
        });
    }
    for (auto& t : threads) t.join();
    auto projects = store->projects("alice", std::nullopt);
    EXPECT_EQ(ids.size(), 80u);
    ASSERT_EQ(projects.size(), 80u);
    // Two creations that took the same place would leave fewer than 80 distinct values.
    std::set<std::int64_t> orders;
    for (const auto& p : projects) {
        EXPECT_TRUE(ids.count(p.id));
        orders.insert(p.sort_order);
    }
    EXPECT_EQ(orders.size(), 80u) << "every project keeps its own place in the order";
}

TEST_F(WorkspaceStoreTest, SettingsAreNullUntilSaved) {
    EXPECT_FALSE(store->user_settings("alice"));
    // Written straight to the table, so the test covers reading alone: the stored JSON must come
    // back unchanged, and for its owner only.
    pool->acquire()->prepare("INSERT INTO user_settings VALUES ('alice', '{\"version\":1}', 'x')").run();
    EXPECT_EQ(store->user_settings("alice"), "{\"version\":1}");
    EXPECT_FALSE(store->user_settings("bob"));
}

} // namespace
