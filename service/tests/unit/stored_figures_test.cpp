// The figures (preview, metrics, stats) the store keeps with each text: they
// equal a fresh count after every kind of write, the lean workspace gives
// them without the bodies, and a database from before they were stored gets
// them (and keeps its bodies, versions and references) when it migrates.

#include "api/sample_project.hpp"
#include "store/pool.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <variant>

using namespace penwold;
using namespace penwold::store;

namespace {

// Stands for the accounts' migration (version 100, applied before the
// workspace's migration 4 existed).
std::vector<Migration> accounts() {
    return {{100, "accounts", "CREATE TABLE auth_users (id TEXT PRIMARY KEY)", nullptr, false,
             "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'auth_users'"}};
}

class StoredFiguresTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = std::make_shared<Pool>((dir.path() / "db.sqlite3").string(), 2);
        pool->acquire()->migrate(workspace_migrations());
        VersionPolicy policy;
        policy.auto_interval = std::chrono::milliseconds(0); // every save keeps the text before it
        store = std::make_unique<SqliteWorkspaceStore>(
                pool, [] { return std::chrono::system_clock::now(); }, policy);
    }

    // Every live node of the owner, read lean and in full, against a count of
    // its text now.
    void expect_figures_follow_text() {
        auto full = store->projects("alice", std::nullopt, true);
        auto lean = store->projects("alice", std::nullopt, false);
        ASSERT_EQ(full.size(), lean.size());
        for (std::size_t p = 0; p < full.size(); ++p) {
            ASSERT_EQ(full[p].documents.size(), lean[p].documents.size());
            for (std::size_t i = 0; i < full[p].documents.size(); ++i) {
                const auto& d = full[p].documents[i];
                EXPECT_EQ(d.figures, manuscript::text_figures(d.content_text)) << d.title;
                EXPECT_EQ(lean[p].documents[i].figures, d.figures) << d.title;
                EXPECT_TRUE(lean[p].documents[i].content_json.empty()) << d.title;
                EXPECT_TRUE(lean[p].documents[i].content_text.empty()) << d.title;
            }
        }
    }

    SavedContent save(const std::string& id, const std::string& text) {
        return std::get<SavedContent>(
                store->save_content("alice", id, {R"({"type":"doc","content":[]})", text, std::nullopt, std::nullopt}));
    }

    TempDir dir;
    std::shared_ptr<Pool> pool;
    std::unique_ptr<SqliteWorkspaceStore> store;
};

TEST_F(StoredFiguresTest, FollowTheTextAfterEveryKindOfWrite) {
    store->create_project({"alice", "Salt", "fiction", "A brief.\n\nTwo paragraphs of it."});
    store->create_project(api::sample_project("alice"));
    expect_figures_follow_text();

    auto project = store->projects("alice", std::nullopt, false).at(0).id;
    auto doc = store->create_node("alice", project, {std::nullopt, "document", "Chapter"}).id;
    store->create_node("alice", project, {std::nullopt, "folder", "Part"});
    expect_figures_follow_text();

    auto first = save(doc, "Hello world. A second sentence!\n\nA new paragraph \U0001F600.");
    EXPECT_EQ(first.figures, manuscript::text_figures(first.content_text));
    auto second = save(doc, "Shorter now.");
    EXPECT_TRUE(second.auto_version_created);
    expect_figures_follow_text();

    // The version keeps the word count of the text it holds.
    auto list = store->versions("alice", doc);
    ASSERT_FALSE(list.versions.empty());
    EXPECT_EQ(list.versions.front().word_count, first.figures.stats.words);

    auto restored = store->restore_version("alice", list.versions.front().id);
    EXPECT_EQ(restored.saved.figures, manuscript::text_figures(first.content_text));
    store->duplicate_node("alice", doc);
    store->ensure_brief("alice", project);
    expect_figures_follow_text();

    // A blank text keeps no version; its figures are zeros.
    save(doc, " \n\t ");
    save(doc, "Back.");
    expect_figures_follow_text();
}

TEST_F(StoredFiguresTest, TextWithoutStoredFiguresIsCountedOnRead) {
    auto project = store->create_project({"alice", "Salt", "fiction", ""});
    auto doc = store->create_node("alice", project, {std::nullopt, "document", "Chapter"}).id;
    save(doc, "Three small words.");
    // As another writer of the file would leave it: a text, no figures.
    pool->acquire()
            ->prepare("UPDATE documents SET content_text = 'Now four small words.', text_words = NULL WHERE id = ?1")
            .bind(1, doc)
            .run();
    expect_figures_follow_text();
    // The next save keeps that text as a version with its own word count.
    save(doc, "Again.");
    EXPECT_EQ(store->versions("alice", doc).versions.front().word_count, 4);
}

TEST(StoredFiguresMigration, ADatabaseFromBeforeGetsFiguresAndKeepsEverything) {
    TempDir dir;
    const auto path = (dir.path() / "db.sqlite3").string();
    const std::string text = "Before the figures were kept. Two sentences.";
    {
        // The schema as it stood: workspace 1 to 3 and the accounts, with
        // only the highest version kept.
        auto db = Database::open(path);
        auto before = workspace_migrations();
        before.resize(3);
        for (auto& m : accounts()) before.push_back(std::move(m));
        db->migrate(before);
        db->exec("DROP TABLE schema_migrations");
        ASSERT_EQ(db->user_version(), 100);
        db->exec("INSERT INTO projects (id, owner_id, name, kind, sort_order, created_at, updated_at)"
                 " VALUES ('p', 'alice', 'Old', 'fiction', 0, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
        db->prepare("INSERT INTO documents (id, project_id, node_kind, title, sort_order, content_json, content_text,"
                    " created_at, updated_at) VALUES ('d', 'p', 'document', 'Chapter', 0, '{\"type\":\"doc\"}', ?1,"
                    " '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')")
                .bind(1, text)
                .run();
        db->exec("INSERT INTO document_versions (id, document_id, kind, content_json, content_text, word_count,"
                 " created_at) VALUES ('v1', 'd', 'manual', '{}', 'one', 1, '2026-01-01T00:00:00.000Z'),"
                 " ('v2', 'd', 'manual', '{}', 'two', 1, '2026-01-01T00:00:00.000Z')");
        db->exec("INSERT INTO characters (id, project_id, name, profile_document_id, sort_order, created_at,"
                 " updated_at) VALUES ('c', 'p', 'Ada', 'd', 0, '2026-01-01T00:00:00.000Z', "
                 "'2026-01-01T00:00:00.000Z')");
    }
    auto pool = std::make_shared<Pool>(path, 1);
    {
        auto db = pool->acquire();
        auto all = workspace_migrations();
        for (auto& m : accounts()) all.push_back(std::move(m));
        db->migrate(all);
        db->migrate(all); // a restart applies nothing again
        auto applied = db->prepare("SELECT group_concat(version, ',') FROM (SELECT version FROM schema_migrations"
                                   " ORDER BY version)");
        ASSERT_TRUE(applied.step());
        EXPECT_EQ(applied.text(0), "1,2,3,4,6,100");
    }
    SqliteWorkspaceStore store(pool, [] { return std::chrono::system_clock::now(); });
    auto lean = store.projects("alice", std::nullopt, false);
    ASSERT_EQ(lean.size(), 1u);
    ASSERT_EQ(lean[0].documents.size(), 1u);
    EXPECT_EQ(lean[0].documents[0].figures, manuscript::text_figures(text));
    EXPECT_EQ(lean[0].characters.at(0).profile_document_id, "d");
    auto contents = store.contents("alice", "p", {"d"});
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].content_text, text);
    EXPECT_EQ(contents[0].content_json, R"({"type":"doc"})");
    // Versions kept at the same instant keep their order (newest first).
    auto versions = store.versions("alice", "d").versions;
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].id, "v2");
    EXPECT_EQ(versions[1].id, "v1");

    // The references still hold on the rebuilt tables.
    auto db = pool->acquire();
    db->exec("DELETE FROM documents WHERE id = 'd'");
    auto left = db->prepare("SELECT (SELECT COUNT(*) FROM document_versions),"
                            " (SELECT profile_document_id IS NULL FROM characters WHERE id = 'c')");
    ASSERT_TRUE(left.step());
    EXPECT_EQ(left.integer(0), 0);
    EXPECT_EQ(left.integer(1), 1);
}

} // namespace
