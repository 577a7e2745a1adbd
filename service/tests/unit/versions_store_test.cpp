// Versions in the SQLite store: the automatic rule on its clock, the cap on
// automatic versions, restore, and saves that commit whole or not at all.

#include "base/clock.hpp"
#include "base/random.hpp"
#include "store/pool.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "store_errors.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <variant>

using namespace penwold::store;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kStart = 1767225600250; // 2026-01-01T00:00:00.250Z

class VersionsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = std::make_shared<Pool>((dir.path() / "db.sqlite3").string(), 2);
        pool->acquire()->migrate(workspace_migrations());
        VersionPolicy policy;
        policy.auto_limit = 3; // a small cap shows the pruning with few saves
        store = std::make_unique<SqliteWorkspaceStore>(
                pool,
                [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms.load())); },
                policy);
        project = store->create_project({"alice", "Salt", "fiction", ""});
        doc = store->create_node("alice", project, {std::nullopt, "document", "Chapter"}).id;
    }

    void advance(std::chrono::milliseconds by) { now_ms += by.count(); }

    SavedContent save(const std::string& text, const std::string& id = "") {
        auto outcome = store->save_content("alice", id.empty() ? doc : id,
                                           {R"({"type":"doc","content":[]})", text, std::nullopt, std::nullopt});
        return std::get<SavedContent>(outcome);
    }

    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& v : store->versions("alice", doc).versions)
            out.push_back(v.kind + ":" + store->version("alice", v.id).content_text);
        return out;
    }

    std::string body() { return store->contents("alice", project, {doc}).at(0).content_text; }

    std::int64_t count(const std::string& sql) {
        auto stmt = pool->acquire()->prepare(sql);
        stmt.step();
        return stmt.integer(0);
    }

    TempDir dir;
    std::shared_ptr<Pool> pool;
    std::atomic<std::int64_t> now_ms{kStart};
    std::unique_ptr<SqliteWorkspaceStore> store;
    std::string project, doc;
};

TEST_F(VersionsStoreTest, AnAutomaticVersionHoldsTheTextFromBeforeOnceTenMinutesPassed) {
    EXPECT_FALSE(save("one").auto_version_created); // nothing before it
    EXPECT_TRUE(save("two").auto_version_created);  // "one" kept: no version yet
    advance(10min - 1ms);
    EXPECT_FALSE(save("three").auto_version_created);
    advance(1ms); // exactly ten minutes after the last version
    EXPECT_TRUE(save("four").auto_version_created);
    EXPECT_EQ(texts(), (std::vector<std::string>{"auto:three", "auto:one"}));

    // A manual version restarts the clock; an emptied text keeps nothing.
    advance(9min);
    store->create_version("alice", doc, "mine");
    advance(9min);
    EXPECT_FALSE(save("five").auto_version_created);
    save("");
    advance(11min);
    EXPECT_FALSE(save("six").auto_version_created);
    EXPECT_EQ(texts(), (std::vector<std::string>{"manual:four", "auto:three", "auto:one"}));
}

TEST_F(VersionsStoreTest, OnlyTheNewestAutomaticVersionsAreKeptAndTheWritersNeverGo) {
    save("v0");
    store->create_version("alice", doc, "oldest, mine");
    for (int i = 1; i <= 5; ++i) {
        advance(10min);
        EXPECT_TRUE(save("v" + std::to_string(i)).auto_version_created);
    }
    EXPECT_EQ(texts(), (std::vector<std::string>{"auto:v4", "auto:v3", "auto:v2", "manual:v0"}));
    EXPECT_EQ(store->versions("alice", doc).version_count, 4);
    EXPECT_EQ(store->projects("alice", project).at(0).documents.back().version_count, 4);
}

TEST_F(VersionsStoreTest, RestoreKeepsTheCurrentTextThenPutsTheVersionBack) {
    save("the first text");
    auto kept = store->create_version("alice", doc, "");
    const auto before = save("the second text");
    advance(1min);
    auto restored = store->restore_version("alice", kept.id);
    EXPECT_EQ(body(), "the first text");
    EXPECT_GT(restored.saved.updated_at, before.updated_at);
    EXPECT_EQ(restored.content_json, R"({"type":"doc","content":[]})");
    EXPECT_EQ(texts(), (std::vector<std::string>{"restore:the second text", "manual:the first text"}));
    EXPECT_EQ(restored.version_count, 2);
    // Versions of another writer's document do not exist for her.
    EXPECT_NOT_FOUND(store->restore_version("bob", kept.id));
    EXPECT_NOT_FOUND(store->version("bob", kept.id));
    EXPECT_NOT_FOUND(store->versions("bob", doc));
}

// A failure forced at each step of a save leaves the document as it was:
// no version without the body, no body without the version.
TEST_F(VersionsStoreTest, ASaveThatFailsAtAnyStepLeavesNothingBehind) {
    save("kept text");
    const char* failures[] = {
            "CREATE TRIGGER fail BEFORE INSERT ON document_versions BEGIN SELECT RAISE(ABORT, 'injected'); END",
            "CREATE TRIGGER fail BEFORE UPDATE OF content_text ON documents BEGIN SELECT RAISE(ABORT, 'injected'); END",
    };
    for (const char* trigger : failures) {
        {
            auto db = pool->acquire();
            db->exec(trigger);
        }
        // Both connections of the pool see the trigger.
        EXPECT_THROW(save("lost text"), DatabaseError) << trigger;
        EXPECT_THROW(save("lost text"), DatabaseError) << trigger;
        EXPECT_EQ(body(), "kept text") << trigger;
        EXPECT_EQ(count("SELECT COUNT(*) FROM document_versions"), 0) << trigger;
        pool->acquire()->exec("DROP TRIGGER fail");
    }
    // Once nothing fails, the version and the body arrive together.
    EXPECT_TRUE(save("new text").auto_version_created);
    EXPECT_EQ(body(), "new text");
    EXPECT_EQ(texts(), (std::vector<std::string>{"auto:kept text"}));
}

} // namespace
