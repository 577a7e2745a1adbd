// The project tree in the SQLite store: moves, reorders, the trash with its
// expiry, content saves with their versions, and the rules of system folders.

#include "base/clock.hpp"
#include "base/random.hpp"
#include "store/pool.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "store_errors.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <variant>

using namespace penwold::store;
using namespace std::chrono_literals;

namespace {

// Drives SqliteWorkspaceStore against a real database, migrated anew for each fixture test, with a
// clock that moves only when the test advances it. Changes go in through the store's own calls and
// are read back as live nodes, so the tests see what a caller would see. Where a state is one the
// store refuses or offers no call for, such as a document inside a system folder or tied
// positions, it is written by SQL through the shared pool. Many tables run their rows in sequence
// on the same project, so the order of rows can matter. The last test needs no store and checks
// timestamp parsing alone.
constexpr std::int64_t kStart = 1767225600250; // 2026-01-01T00:00:00.250Z

// Members are destroyed in reverse order, so the store and the pool go before the directory that
// holds their database file. The helpers act as "alice" on the one project made in SetUp; tests
// that need another owner call the store directly.
class TreeStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = std::make_shared<Pool>((dir.path() / "db.sqlite3").string(), 2);
        pool->acquire()->migrate(workspace_migrations());
        // The clock reads now_ms at each call instead of copying it, so advance() takes effect on
        // the store's next look at the time.
        store = std::make_unique<SqliteWorkspaceStore>(pool, [this] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms.load()));
        });
        project = store->create_project({"alice", "Salt", "fiction", "A brief."});
    }

    void advance(std::chrono::milliseconds by) { now_ms += by.count(); }

    // Creates a node through the store and returns its id. Because the clock moves before the
    // creation and not after it, the next store call happens in the same millisecond as the
    // creation unless the test advances time; some version checks rely on that.
    std::string add(const std::string& title, const std::optional<std::string>& parent = std::nullopt,
                    const std::string& kind = "document") {
        advance(1ms); // distinct creation times, as in real use
        return store->create_node("alice", project, {parent, kind, title}).id;
    }

    // Reads the project afresh on each call, so the result is a snapshot that later changes do not
    // touch. Nodes in the trash are not in it, and at(0) throws if the project itself is not
    // listed.
    std::vector<DocumentRecord> nodes() { return store->projects("alice", project).at(0).documents; }

    // Throws for an unknown or trashed id, so a wrong expectation fails the test instead of
    // comparing an empty record.
    DocumentRecord node(const std::string& id) {
        for (auto& d : nodes())
            if (d.id == id) return d;
        throw std::runtime_error("no live node " + id);
    }

    // Looks the folder up by role and not by title. An ordinary node has no role and so never
    // equals the one asked for.
    std::string system_folder(const std::string& role) {
        for (auto& d : nodes())
            if (d.system_role == role) return d.id;
        throw std::runtime_error("no system folder " + role);
    }

    // The titles under a parent in tree order, left out the brief and system
    // folders; checks that the order is numbered 0, 1, 2... when asked.
    std::vector<std::string> titles(const std::optional<std::string>& parent, bool numbered = true) {
        std::vector<DocumentRecord> kids;
        for (auto& d : nodes())
            if (d.parent_id == parent && !d.system_role && d.title != kBriefTitle) kids.push_back(d);
        // Position decides first and creation time breaks ties, the order the tests expect of the
        // store. Sorting here keeps the helper independent of the order in which the store returns
        // the nodes.
        std::stable_sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) {
            return a.sort_order != b.sort_order ? a.sort_order < b.sort_order : a.created_at < b.created_at;
        });
        std::vector<std::string> out;
        for (auto& d : kids) out.push_back(d.title);
        if (numbered && !parent) return out; // the top level also holds the brief and system folders
        if (numbered)
            for (std::size_t i = 0; i < kids.size(); ++i)
                EXPECT_EQ(kids[i].sort_order, static_cast<std::int64_t>(i)) << kids[i].title;
        return out;
    }

    // Writes the position straight to the table, past the renumbering that the store's own moves
    // do, so that siblings can share a number.
    void set_sort_order(const std::string& id, std::int64_t order) {
        pool->acquire()->prepare("UPDATE documents SET sort_order = ?2 WHERE id = ?1").bind(1, id).bind(2, order).run();
    }

    // Declared first so that it outlives the pool and the store.
    TempDir dir;
    std::shared_ptr<Pool> pool;
    std::unique_ptr<SqliteWorkspaceStore> store;
    // Milliseconds since the Unix epoch; advance() is the only thing that changes it.
    std::atomic<std::int64_t> now_ms{kStart};
    std::string project;
};

using Titles = std::vector<std::string>;

// The refused moves must raise bad_input with the field at fault and leave the tree as it was. Ids
// that belong to another owner or do not exist are reported as not found instead. Only then are
// moves made that succeed, each starting from the tree the one before it left.
TEST_F(TreeStoreTest, MovesRefuseCyclesSystemFoldersAndDocumentsAsParents) {
    // Part (folder) > Scenes (folder) > Scene; Chapter at the top.
    const auto part = add("Part", std::nullopt, "folder");
    const auto scenes = add("Scenes", part, "folder");
    const auto scene = add("Scene", scenes);
    const auto deep = add("Deep", scenes, "folder");
    const auto chapter = add("Chapter");
    const auto characters = system_folder("characters");

    struct Case {
        const char* what;
        std::string id;
        std::optional<std::string> parent;
        const char* refused_field; // nullptr: the move succeeds
    };
    // The field tells which side is wrong: parentId when the destination cannot take the node,
    // documentId when the node itself may not move. So moving the system folder into the ordinary
    // folder Part is blamed on documentId.
    const Case cases[] = {
            {"a folder into itself", part, part, "parentId"},
            {"a folder into its child", part, scenes, "parentId"},
            {"a folder into its grandchild", part, deep, "parentId"},
            {"into a document", chapter, scene, "parentId"},
            {"a document into a system folder", chapter, characters, "parentId"},
            {"a folder into a system folder", scenes, characters, "parentId"},
            {"a system folder anywhere", characters, part, "documentId"},
            {"a system folder to the top", characters, std::nullopt, "documentId"},
    };
    for (const auto& c : cases) {
        // A move that is wrongly accepted is recorded as a failure without stopping the loop, so
        // the remaining rows still run.
        try {
            store->move_node("alice", c.id, c.parent);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const penwold::base::Error& r) {
            EXPECT_EQ(r.kind(), penwold::base::ErrorKind::bad_input) << c.what;
            EXPECT_EQ(r.field(), c.refused_field) << c.what;
        }
    }
    // Nothing moved.
    EXPECT_EQ(node(scenes).parent_id, part);
    EXPECT_EQ(node(scene).parent_id, scenes);
    EXPECT_FALSE(node(characters).parent_id);

    // A folder of another owner or one that does not exist is not found.
    const auto other = store->create_project({"bob", "Bob's", "fiction", ""});
    const auto bobs_folder = store->create_node("bob", other, {std::nullopt, "folder", "Mine"}).id;
    EXPECT_NOT_FOUND(store->move_node("alice", chapter, bobs_folder));
    // Owning the destination is not enough: bob owns this folder, but the chapter is alice's.
    EXPECT_NOT_FOUND(store->move_node("bob", chapter, bobs_folder));
    EXPECT_NOT_FOUND(store->move_node("alice", chapter, std::string("no-such-id")));

    // Sound moves land at the end of the new parent, renumbered on both sides.
    store->move_node("alice", chapter, scenes);
    EXPECT_EQ(titles(scenes), (Titles{"Scene", "Deep", "Chapter"}));
    store->move_node("alice", scene, part);
    // Scene lands after Scenes in Part, and the folder it left must close the gap: the next check
    // expects Deep at 0 and Chapter at 1, which titles() verifies.
    EXPECT_EQ(titles(part), (Titles{"Scenes", "Scene"}));
    EXPECT_EQ(titles(scenes), (Titles{"Deep", "Chapter"}));
    store->move_node("alice", scenes, std::nullopt);
    // Chapter left the top level earlier, so only Part and the newly arrived Scenes remain there.
    EXPECT_EQ(titles(std::nullopt), (Titles{"Part", "Scenes"}));
}

// The rows are not independent: each starts from the order the previous one left, so inserting or
// moving a row changes what the later ones must expect.
TEST_F(TreeStoreTest, ReorderPlacesBeforeTheTargetAndRenumbers) {
    const auto folder = add("Folder", std::nullopt, "folder");
    // Maps the short names used in the table to real ids, which are known only once the nodes
    // exist.
    std::map<std::string, std::string> id;
    for (const char* t : {"a", "b", "c", "d"}) id[t] = add(t, folder);
    const auto sub = add("Sub", folder, "folder");
    id["s1"] = add("s1", sub);
    id["s2"] = add("s2", sub);
    id["top"] = add("top");

    struct Case {
        const char* what;
        std::vector<std::string> ids;
        std::optional<std::string> target;
        Titles folder_after;
        Titles sub_after;
    };
    // In the second row the folder holds d, a, b, c, Sub. Taking out a and c leaves d, b, Sub, and
    // putting them back before Sub in tree order gives d, b, a, c, Sub, although they were sent as
    // c, a. In the last row s2 is left out of the move because its parent Sub is moved too, so it
    // stays inside Sub.
    const Case cases[] = {
            {"one node back", {"d"}, "a", {"d", "a", "b", "c", "Sub"}, {"s1", "s2"}},
            {"two nodes keep their tree order, not the order sent",
             {"c", "a"},
             "Sub",
             {"d", "b", "a", "c", "Sub"},
             {"s1", "s2"}},
            {"a node from a subfolder comes up", {"s1"}, "b", {"d", "s1", "b", "a", "c", "Sub"}, {"s2"}},
            {"a node from the top level comes in", {"top"}, "d", {"top", "d", "s1", "b", "a", "c", "Sub"}, {"s2"}},
            {"without a target, to the end of its parent",
             {"d"},
             std::nullopt,
             {"top", "s1", "b", "a", "c", "Sub", "d"},
             {"s2"}},
            {"a folder dragged with its own child moves alone",
             {"s2", "Sub"},
             "top",
             {"Sub", "top", "s1", "b", "a", "c", "d"},
             {"s2"}},
    };
    // The last row names Sub as a node to move, so it needs an entry before the loop looks names
    // up.
    id["Sub"] = sub;
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        // at() throws on a name missing from the map, where the index operator would quietly add
        // an empty id.
        for (const auto& name : c.ids) ids.push_back(id.at(name));
        std::optional<std::string> target;
        if (c.target) target = id.at(*c.target);
        // The reply names the first id sent, even when it followed its ancestor.
        EXPECT_EQ(store->reorder_nodes("alice", ids, target), ids.front()) << c.what;
        EXPECT_EQ(titles(folder), c.folder_after) << c.what;
        EXPECT_EQ(titles(sub), c.sub_after) << c.what;
    }
    // The row that sent s2 together with Sub must not have lifted it out of its folder.
    EXPECT_EQ(node(id["s2"]).parent_id, sub);
}

TEST_F(TreeStoreTest, ReorderRefusals) {
    const auto folder = add("Folder", std::nullopt, "folder");
    const auto child = add("Child", folder, "folder");
    const auto leaf = add("Leaf", child);
    const auto loose = add("Loose");
    const auto profile_holder = system_folder("locations");
    // A profile document put in place the way cards will put them.
    const auto profile = add("Harbour");
    // Done by SQL because the store refuses to move a document into a system folder.
    pool->acquire()
            ->prepare("UPDATE documents SET parent_id = ?2 WHERE id = ?1")
            .bind(1, profile)
            .bind(2, profile_holder)
            .run();

    struct Case {
        const char* what;
        std::vector<std::string> ids;
        std::optional<std::string> target;
        const char* field;
    };
    // Folder contains Child, which contains Leaf, so the second row tests a descendant two levels
    // down, not just a direct child. A bad place to insert is blamed on targetDocumentId; a system
    // folder among the nodes, or an empty list, on documentIds.
    const Case cases[] = {
            {"before itself", {loose}, loose, "targetDocumentId"},
            {"a folder before its own descendant", {folder}, leaf, "targetDocumentId"},
            {"before a profile document in a system folder", {loose}, profile, "targetDocumentId"},
            {"a system folder", {profile_holder}, loose, "documentIds"},
            {"nothing", {}, loose, "documentIds"},
    };
    for (const auto& c : cases) {
        try {
            store->reorder_nodes("alice", c.ids, c.target);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const penwold::base::Error& r) {
            EXPECT_EQ(r.kind(), penwold::base::ErrorKind::bad_input) << c.what;
            EXPECT_EQ(r.field(), c.field) << c.what;
        }
    }
    // The refusals must not have changed any parent on the way to failing.
    EXPECT_EQ(node(leaf).parent_id, child);
    EXPECT_EQ(node(loose).parent_id, std::nullopt);
    EXPECT_NOT_FOUND(store->reorder_nodes("bob", {loose}, std::nullopt));
}

TEST_F(TreeStoreTest, EqualSortOrdersAreBrokenByCreationTime) {
    const auto folder = add("Folder", std::nullopt, "folder");
    const auto older = add("older", folder);
    const auto newer = add("newer", folder);
    const auto newest = add("newest", folder);
    // Three siblings share one position, as an old client or an import may leave them.
    for (const auto& id : {newest, older, newer}) set_sort_order(id, 5);
    // The numbering check is turned off because all three siblings hold position 5.
    EXPECT_EQ(titles(folder, false), (Titles{"older", "newer", "newest"}));

    // The next change renumbers in that order.
    const auto extra = add("extra", folder);
    // Placing extra before newer only has a defined result if the tie is first settled by creation
    // time. The numbering check that follows then expects 0 to 3 with no duplicates left.
    store->reorder_nodes("alice", {extra}, newer);
    EXPECT_EQ(titles(folder), (Titles{"older", "extra", "newer", "newest"}));
}

// Follows two separate trips to the trash, a node and later the folder it came from, and checks
// that each restore brings back only what went with that trip.
TEST_F(TreeStoreTest, TrashRoundTripPutsTheNodeBackWithItsDescendants) {
    const auto a = add("A");
    const auto part = add("Part", std::nullopt, "folder");
    const auto z = add("Z");
    const auto one = add("One", part);
    const auto sub = add("Sub", part, "folder");
    const auto two = add("Two", sub);
    const auto earlier = add("Earlier", sub);
    ASSERT_EQ(titles(std::nullopt, false), (Titles{"A", "Part", "Z"}));

    // One node of the folder was trashed on its own before.
    EXPECT_EQ(store->trash_node("alice", earlier), (std::vector<std::string>{earlier}));
    // Sets the two deletion times apart, so the newest-first order of the listing is certain.
    advance(1h);
    auto trashed = store->trash_node("alice", part);
    // Compared as sets, so the order of the returned ids is not relied on. The node trashed
    // earlier is not among them, as it was no longer live.
    EXPECT_EQ(std::set<std::string>(trashed.begin(), trashed.end()), (std::set<std::string>{part, one, sub, two}));
    EXPECT_EQ(titles(std::nullopt, false), (Titles{"A", "Z"}));
    EXPECT_NOT_FOUND(store->trash_node("alice", one)); // already in the trash

    auto listing = store->trash("alice");
    // Two entries, not five: what went along with a folder is counted inside it instead of being
    // listed. For Part the count is 3, from One, Sub and Two.
    ASSERT_EQ(listing.documents.size(), 2u);
    EXPECT_EQ(listing.documents[0].id, part); // newest first
    EXPECT_EQ(listing.documents[0].items_inside, 3);
    EXPECT_EQ(listing.documents[0].project_name, "Salt");
    EXPECT_EQ(listing.documents[1].id, earlier);
    EXPECT_EQ(listing.documents[1].items_inside, 0);
    // Only the node that was sent to the trash can be restored, not what came along.
    EXPECT_NOT_FOUND(store->restore("alice", "document", one));
    EXPECT_NOT_FOUND(store->restore("bob", "document", part));

    // Meanwhile the writer adds and reorders at the top level.
    const auto b = add("B");
    store->reorder_nodes("alice", {b}, z);
    ASSERT_EQ(titles(std::nullopt), (Titles{"A", "B", "Z"}));

    // Part stood right after A when it was trashed and must return there, even though B has since
    // been placed between A and Z.
    EXPECT_EQ(store->restore("alice", "document", part), part);
    EXPECT_EQ(titles(std::nullopt), (Titles{"A", "Part", "B", "Z"}));
    EXPECT_EQ(titles(part), (Titles{"One", "Sub"}));
    EXPECT_EQ(titles(sub), (Titles{"Two"})); // the node trashed on its own stays in the trash
    ASSERT_EQ(store->trash("alice").documents.size(), 1u);

    // Restoring it puts it back in its folder.
    store->restore("alice", "document", earlier);
    EXPECT_EQ(titles(sub), (Titles{"Two", "Earlier"}));
    EXPECT_TRUE(store->trash("alice").documents.empty());
}

TEST_F(TreeStoreTest, ANodeWhoseFolderIsGoneComesBackAtTheTopLevel) {
    const auto part = add("Part", std::nullopt, "folder");
    const auto inner = add("Inner", part);
    store->trash_node("alice", inner);
    // Gives the folder a later deletion time than the document inside it.
    advance(1s);
    store->trash_node("alice", part);
    // Deleting the folder for good keeps the node trashed on its own.
    store->delete_trashed_node("alice", part);
    auto listing = store->trash("alice");
    ASSERT_EQ(listing.documents.size(), 1u);
    EXPECT_EQ(listing.documents[0].id, inner);
    // The folder this node would return to no longer exists, so the restore must succeed with no
    // parent instead of failing or pointing at a missing row.
    store->restore("alice", "document", inner);
    EXPECT_EQ(node(inner).parent_id, std::nullopt);
}

// Each item's thirty days run from its own deletion. The old document and project go to the trash
// on day 0 and the fresh document on day 20, so they are due on days 30 and 50.
TEST_F(TreeStoreTest, TrashExpiresAfterThirtyDays) {
    const auto old_doc = add("Old");
    const auto fresh_doc = add("Fresh");
    const auto old_project = store->create_project({"alice", "Old project", "fiction", ""});
    store->trash_node("alice", old_doc);
    ASSERT_EQ(store->remove_project("alice", old_project), ProjectRemoval::trashed);
    advance(std::chrono::hours(24 * 20));
    store->trash_node("alice", fresh_doc);

    struct Step {
        std::chrono::milliseconds later;
        std::size_t documents;
        std::size_t projects;
    };
    // The steps add up. The first reaches day 30 less a second, where all is still listed; the
    // second passes day 30 by a second and drops the first document and the project; the third
    // passes day 50 by a second and empties the trash.
    const Step steps[] = {
            {std::chrono::hours(24 * 10) - 1s, 2, 1}, // day 30 minus a second for the first items
            {2s, 1, 0},                               // past thirty days: gone
            {std::chrono::hours(24 * 20), 0, 0},      // and the second one too
    };
    for (const auto& s : steps) {
        advance(s.later);
        auto listing = store->trash("alice");
        EXPECT_EQ(listing.documents.size(), s.documents);
        EXPECT_EQ(listing.projects.size(), s.projects);
    }
    // Gone for good: nothing to restore.
    EXPECT_NOT_FOUND(store->restore("alice", "document", old_doc));
    EXPECT_NOT_FOUND(store->restore("alice", "project", old_project));
}

// remove_project has two outcomes. An ordinary live project goes to the trash and can come back;
// the sample, or a project already in the trash, is deleted at once. The same call made twice
// therefore removes an ordinary project for good.
TEST_F(TreeStoreTest, ProjectsGoToTheTrashTheSampleAndTrashedOnesAreDeleted) {
    NewProject sample{"alice", "Sample", "fiction", ""};
    sample.is_sample = true;
    const auto sample_id = store->create_project(sample);
    EXPECT_EQ(store->remove_project("alice", sample_id), ProjectRemoval::deleted);
    EXPECT_TRUE(store->trash("alice").projects.empty());

    EXPECT_NOT_FOUND(store->remove_project("bob", project));
    EXPECT_EQ(store->remove_project("alice", project), ProjectRemoval::trashed);
    // Without a project id the call lists all live projects of the owner, and the trashed one must
    // not be among them.
    EXPECT_TRUE(store->projects("alice", std::nullopt).empty());
    ASSERT_EQ(store->trash("alice").projects.size(), 1u);
    EXPECT_EQ(store->restore("alice", "project", project), project);
    EXPECT_EQ(store->projects("alice", std::nullopt).size(), 1u);
    store->remove_project("alice", project);
    // The second removal finds the project in the trash and deletes it; the third, below, finds
    // nothing.
    EXPECT_EQ(store->remove_project("alice", project), ProjectRemoval::deleted);
    EXPECT_TRUE(store->trash("alice").projects.empty());
    EXPECT_NOT_FOUND(store->remove_project("alice", project));
}

TEST_F(TreeStoreTest, SystemFoldersCannotBeRenamedMovedTrashedOrFilledByHand) {
    const auto folder = system_folder("characters");
    const auto ordinary = add("Ordinary", std::nullopt, "folder");
    // A profile document, put in place the way cards will put them.
    const auto profile = add("Ada");
    // The store accepts no document into a system folder by hand, so the parent is set by SQL.
    pool->acquire()
            ->prepare("UPDATE documents SET parent_id = ?2 WHERE id = ?1")
            .bind(1, profile)
            .bind(2, folder)
            .run();
    struct Case {
        const char* what;
        // The attempts capture the ids by reference and run later in this same test, while those
        // ids are still in scope.
        std::function<void()> attempt;
        const char* field;
    };
    // As with moves, the field depends on the folder's part in the call: parentId when something
    // is put into it, documentId when it is itself moved, trashed or copied, title when it is
    // renamed. The last row extends the copy rule to a document that lives in a system folder.
    const Case cases[] = {
            {"rename",
             [&] {
                 store->update_node("alice", folder, {std::string("Cast"), std::nullopt});
             },
             "title"},
            {"move", [&] { store->move_node("alice", folder, ordinary); }, "documentId"},
            {"reorder", [&] { store->reorder_nodes("alice", {folder}, ordinary); }, "documentIds"},
            {"trash", [&] { store->trash_node("alice", folder); }, "documentId"},
            {"duplicate", [&] { store->duplicate_node("alice", folder); }, "documentId"},
            {"a document inside",
             [&] {
                 store->create_node("alice", project, {folder, "document", "x"});
             },
             "parentId"},
            {"a folder inside",
             [&] {
                 store->create_node("alice", project, {folder, "folder", "x"});
             },
             "parentId"},
            {"a folder moved inside", [&] { store->move_node("alice", ordinary, folder); }, "parentId"},
            {"a copy of a profile document", [&] { store->duplicate_node("alice", profile); }, "documentId"},
    };
    for (const auto& c : cases) {
        try {
            c.attempt();
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const penwold::base::Error& r) {
            EXPECT_EQ(r.kind(), penwold::base::ErrorKind::bad_input) << c.what;
            EXPECT_EQ(r.field(), c.field) << c.what;
        }
    }
    // Read once after all attempts, so a change let through by any row of the table would show
    // here.
    auto after = node(folder);
    EXPECT_EQ(after.title, "Characters");
    EXPECT_FALSE(after.parent_id);
    // Its status is the writer's to set like any other node's.
    store->update_node("alice", folder, {std::nullopt, std::string("material")});
    EXPECT_EQ(node(folder).status, "material");
}

// A save may state the version it was based on. It goes through only if that equals the stored
// version; otherwise the reply is a conflict with the stored version and, if a named client wrote
// last, its name. Each accepted save sets a new version and a new writer.
TEST_F(TreeStoreTest, ContentSavesCompareVersionsAndAdvanceThem) {
    const auto doc = add("Chapter");
    const auto base = *penwold::base::parse_timestamp(node(doc).updated_at);
    const std::string tree = R"({"type":"doc","content":[]})";

    // A connected client wrote first.
    auto first = store->save_content("alice", doc, {tree, "by the assistant", base, std::string("Scribe")});
    ASSERT_TRUE(std::holds_alternative<SavedContent>(first));
    const auto v1 = std::get<SavedContent>(first).updated_at;
    // Same millisecond: the version still moves on.
    EXPECT_GT(*penwold::base::parse_timestamp(v1), base);

    struct Case {
        const char* what;
        std::optional<std::int64_t> expected;
        bool conflict;
    };
    const auto at_v1 = *penwold::base::parse_timestamp(v1);
    // The accepted row must stay last, because it changes both the version and the writer that the
    // conflict rows expect. The version one millisecond ahead shows that the check is for
    // equality, not just for being too old.
    const Case cases[] = {
            {"the version before the connector's write", base, true},
            {"a version from the future", at_v1 + 1, true},
            {"the current version", at_v1, false},
    };
    for (const auto& c : cases) {
        auto outcome = store->save_content("alice", doc, {tree, "by the writer", c.expected, std::nullopt});
        if (c.conflict) {
            ASSERT_TRUE(std::holds_alternative<ContentConflict>(outcome)) << c.what;
            EXPECT_EQ(std::get<ContentConflict>(outcome).written_by, "Scribe") << c.what;
            // Still v1 after each refusal, which shows that a refused save does not move the
            // version.
            EXPECT_EQ(std::get<ContentConflict>(outcome).updated_at, v1) << c.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<SavedContent>(outcome)) << c.what;
        }
    }
    // After the writer's own save nobody else is named, and no version saves unconditionally.
    auto stale = store->save_content("alice", doc, {tree, "x", base, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<ContentConflict>(stale));
    // The last accepted save carried no writer name, so the earlier client's name must be gone.
    EXPECT_FALSE(std::get<ContentConflict>(stale).written_by);
    auto forced = store->save_content("alice", doc, {tree, "final words", std::nullopt, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<SavedContent>(forced));
    // An id that does not exist is left out of the result without an error, so two ids asked for
    // give one record.
    auto contents = store->contents("alice", project, {doc, "missing"});
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].content_text, "final words");
    // The version handed back by the save must be the one a later read reports, or the client's
    // next save would conflict with its own.
    EXPECT_EQ(contents[0].updated_at, std::get<SavedContent>(forced).updated_at);

    EXPECT_NOT_FOUND(store->save_content("bob", doc, {tree, "x", std::nullopt, std::nullopt}));
    const auto folder = add("Folder", std::nullopt, "folder");
    // A folder has no text to save, so the request is refused even for its owner.
    EXPECT_REFUSED(store->save_content("alice", folder, {tree, "x", std::nullopt, std::nullopt}));
}

TEST_F(TreeStoreTest, ScanStateFollowsTheText) {
    const auto doc = add("Chapter");
    const std::string tree = R"({"type":"doc"})";
    struct Step {
        std::optional<std::string> before; // forced before the save
        std::string text;
        std::string after;
    };
    // The state carries over from step to step unless it is forced first: the second step goes
    // from empty to never_scanned because the first left the document empty. New text makes a
    // fresh scan outdated, and an outdated one stays so. Text of nothing but spaces and line
    // breaks counts as empty, even after a fresh scan.
    const Step steps[] = {
            {std::nullopt, "", "empty"},          {std::nullopt, "Words.", "never_scanned"},
            {"fresh", "More words.", "outdated"}, {"outdated", "Still more.", "outdated"},
            {"fresh", "  \n ", "empty"},
    };
    for (const auto& s : steps) {
        if (s.before)
            pool->acquire()
                    ->prepare("UPDATE documents SET scan_state = ?2 WHERE id = ?1")
                    .bind(1, doc)
                    .bind(2, *s.before)
                    .run();
        auto out = store->save_content("alice", doc, {tree, s.text, std::nullopt, std::nullopt});
        EXPECT_EQ(std::get<SavedContent>(out).scan_state, s.after) << s.text;
    }
}

// The pulse is a count of live nodes plus a revision, by which a client can tell that the tree
// changed. The revision must grow on each change, even when the clock has not moved.
TEST_F(TreeStoreTest, PulseMovesWithTreeChangesAndStopsAtTheWritersOwnSave) {
    auto pulse = [&] { return store->project_pulse("alice", project); };
    const auto start = pulse();
    EXPECT_EQ(start.rows, 6); // the brief and five system folders
    const auto doc = add("Chapter");
    EXPECT_EQ(pulse().rows, 7);

    const auto before_rename = *pulse().revision;
    // Kept to show that the rename moves the project's revision but not the document's own
    // version, which content saves are compared with.
    const auto version = node(doc).updated_at;
    store->update_node("alice", doc, {std::string("Chapter One"), std::nullopt}); // same millisecond
    EXPECT_GT(*pulse().revision, before_rename);
    // A rename leaves the text's version alone, so an open editor keeps saving.
    EXPECT_EQ(node(doc).updated_at, version);

    // Moves the clock well past the revision the rename left, so the save's own time becomes the
    // newest in the project.
    advance(5s);
    auto saved = std::get<SavedContent>(store->save_content("alice", doc, {"{}", "text", std::nullopt, std::nullopt}));
    // Equal, not merely later: a client that knows the version of its own save can recognise this
    // revision as its own doing.
    EXPECT_EQ(*pulse().revision, saved.updated_at);

    store->trash_node("alice", doc);
    // Back from 7 to 6, as a trashed node is no longer counted.
    EXPECT_EQ(pulse().rows, 6);
    EXPECT_NOT_FOUND(store->project_pulse("bob", project));
}

TEST_F(TreeStoreTest, DuplicateCopiesTheSubtreeRightAfterTheOriginal) {
    const auto part = add("Part", std::nullopt, "folder");
    const auto after = add("After");
    const auto one = add("One", part);
    add("Two", part);
    // Text and synopsis are set on the original so that the copy can be checked for both.
    store->save_content("alice", one, {R"({"type":"doc"})", "one's text", std::nullopt, std::nullopt});
    store->set_synopsis("alice", one, std::string("Short."));
    // Trashed before the copy is made, so it must not turn up among the copy's children.
    const auto trashed = add("Gone", part);
    store->trash_node("alice", trashed);

    auto copy = store->duplicate_node("alice", part);
    EXPECT_EQ(copy.title, "Part (copy)");
    // The copy goes directly after its original and pushes After back. Only the top node of the
    // copy gets the suffix; the children keep their titles.
    EXPECT_EQ(titles(std::nullopt), (Titles{"Part", "Part (copy)", "After"}));
    EXPECT_EQ(titles(copy.id), (Titles{"One", "Two"}));
    // The copied child is found by its new parent and its title, since its id is not returned. The
    // check of the copy's titles above makes sure that it exists.
    for (const auto& d : nodes()) {
        if (d.parent_id == copy.id && d.title == "One") {
            EXPECT_EQ(d.content_text, "one's text");
            EXPECT_NE(d.id, one);
            EXPECT_EQ(store->contents("alice", project, {d.id}).at(0).synopsis, "Short.");
        }
    }
    (void)after;
}

// The order starts as Salt, B, C. Sending C and Salt puts them first in the order sent, and B,
// which was not sent, follows after them.
TEST_F(TreeStoreTest, ProjectsReorderWithTheGivenOnesFirst) {
    const auto b = store->create_project({"alice", "B", "fiction", ""});
    const auto c = store->create_project({"alice", "C", "fiction", ""});
    store->reorder_projects("alice", {c, project});
    std::vector<std::string> names;
    for (const auto& p : store->projects("alice", std::nullopt)) names.push_back(p.name);
    EXPECT_EQ(names, (Titles{"C", "Salt", "B"}));
    EXPECT_NOT_FOUND(store->reorder_projects("bob", {b}));
    // The same project twice gives no clear order, so the whole request is refused.
    EXPECT_REFUSED(store->reorder_projects("alice", {b, b}));
}

// ensure_brief returns the live brief if there is one and otherwise makes a new one. A brief in
// the trash does not count and is not brought back, so the id changes after it is trashed.
// Repeated calls then keep returning the new id.
TEST_F(TreeStoreTest, BriefIsFoundOrMadeAgain) {
    std::string brief;
    for (const auto& d : nodes())
        if (d.title == kBriefTitle) brief = d.id;
    EXPECT_EQ(store->ensure_brief("alice", project), brief);
    store->trash_node("alice", brief);
    const auto made = store->ensure_brief("alice", project);
    EXPECT_NE(made, brief);
    EXPECT_EQ(node(made).title, kBriefTitle);
    EXPECT_EQ(store->ensure_brief("alice", project), made);
    EXPECT_NOT_FOUND(store->ensure_brief("bob", project));
}

TEST(Timestamps, ParseTheFormsAClientSendsBack) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // Offsets are taken off to reach UTC: 01:00 at +01:00 is midnight, and 23:30 at -00:30 is
    // midnight of the next day. The fraction is read as decimals, so .25 means 250 milliseconds,
    // not 25. A missing zone, an impossible date, an empty fraction or trailing text gives no
    // value.
    const Case cases[] = {
            {"2026-01-01T00:00:00.250Z", kStart},
            {"2026-01-01T00:00:00.25Z", kStart},
            {"2026-01-01T01:00:00.250+01:00", kStart},
            {"2025-12-31T23:30:00.250-00:30", kStart},
            {"2026-01-01T00:00:00Z", kStart - 250},
            {"2026-01-01T00:00:00.250", std::nullopt}, // no zone
            {"2026-01-01", std::nullopt},
            {"2026-02-30T00:00:00Z", std::nullopt},
            {"2026-01-01T00:00:00.Z", std::nullopt},
            {"2026-01-01T00:00:00Zjunk", std::nullopt},
            {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(penwold::base::parse_timestamp(c.text), c.ms) << c.text;
    // Formatting and parsing must be exact inverses down to the millisecond, as clients send back
    // the formatted text as the version for the next save.
    EXPECT_EQ(penwold::base::parse_timestamp(penwold::base::format_timestamp(
                      std::chrono::system_clock::time_point(std::chrono::milliseconds(kStart)))),
              kStart);
}

} // namespace
