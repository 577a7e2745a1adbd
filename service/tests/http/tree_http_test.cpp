// The project tree, the trash and document content over real HTTP, against
// a started service.

#include "writer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// Titles under a parent in sortOrder, as the tree lists them.
std::vector<std::string> titles(const Writer& w, const std::string& project_id, const json& parent) {
    // Keeps direct children only; a null parent selects the top level. System folders and the
    // brief come with every new project and are left out, so tests list just the nodes they made.
    // The brief is told by its title, so a test node called "Project Brief" would be dropped as
    // well.
    std::vector<json> kids;
    for (const auto& d : w.documents(project_id))
        if (d["parentId"] == parent && d["systemRole"].is_null() && d["title"] != "Project Brief") kids.push_back(d);
    // Equal sortOrder values fall back to the creation time, and the stable sort keeps the listed
    // order if that is equal too.
    std::stable_sort(kids.begin(), kids.end(), [](const json& a, const json& b) {
        return a["sortOrder"] != b["sortOrder"] ? a["sortOrder"] < b["sortOrder"] : a["createdAt"] < b["createdAt"];
    });
    std::vector<std::string> out;
    for (const auto& d : kids) out.push_back(d["title"]);
    return out;
}

// The service and both accounts live for the whole suite. Tests make their own projects, and those
// that need exact project counts create a new account instead of using Alice or Bob.
class TreeHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new TwoWriters(); }
    static void TearDownTestSuite() { delete shared; }
    static Writer as_alice() { return shared->as_alice(); }
    static Writer as_bob() { return shared->as_bob(); }

    static TwoWriters* shared;
};
TwoWriters* TreeHttp::shared = nullptr;

// Bob tries the routes with Alice's ids in the address and in the body. Each try must look as if
// the record did not exist, and a full comparison at the end shows that none of them left a change
// behind.
TEST_F(TreeHttp, AnotherWriterGets404OnEveryRouteAndChangesNothing) {
    const auto a = as_alice();
    const auto b = as_bob();
    const auto project = a.project("Alice's novel");
    const auto folder = a.node(project, "Part One", "folder");
    const auto doc = a.node(project, "Chapter", "document", folder);
    // The trash routes need items that are already trashed; a live document could answer 404 there
    // for the wrong reason.
    const auto trashed_doc = a.node(project, "Cut scene");
    a.ok(Verb::delete_, "/api/v1/documents/" + trashed_doc);
    const auto trashed_project = a.project("Abandoned");
    a.ok(Verb::delete_, "/api/v1/projects/" + trashed_project);
    // Taken after all of Alice's setup, so any later difference comes from Bob's requests.
    const auto before = a.documents(project, false);

    // Bob's own records, to point at Alice's from inside his requests.
    const auto bobs_project = b.project("Bob's");
    const auto bobs_doc = b.node(bobs_project, "Bob's chapter");

    // A valid body, so the refusal cannot come from its content.
    const json save = {{"contentJson", {{"type", "doc"}, {"content", json::array()}}}, {"contentText", "taken"}};
    struct Case {
        Verb verb;
        std::string target;
        // Left empty for requests that are sent without a body.
        std::optional<json> body;
    };
    // The cases come in two kinds. Some aim at Alice's record directly; others aim at Bob's own
    // record and name Alice's as parent, as target or inside a list. One foreign id is enough to
    // refuse a list that also holds Bob's own.
    const Case cases[] = {
            {Verb::patch, "/api/v1/projects/" + project, json{{"name", "Mine now"}}},
            {Verb::patch, "/api/v1/projects/" + project, json{{"language", "fr"}}},
            {Verb::delete_, "/api/v1/projects/" + project, std::nullopt},
            {Verb::delete_, "/api/v1/projects/" + trashed_project, std::nullopt},
            {Verb::post, "/api/v1/projects/reorder", json{{"projectIds", {project, bobs_project}}}},
            {Verb::post, "/api/v1/projects/" + project + "/brief", json::object()},
            {Verb::get, "/api/v1/projects/" + project + "/pulse", std::nullopt},
            {Verb::post, "/api/v1/projects/" + project + "/documents",
             json{{"parentId", nullptr}, {"nodeKind", "document"}}},
            {Verb::post, "/api/v1/projects/" + bobs_project + "/documents",
             json{{"parentId", folder}, {"nodeKind", "document"}}},
            {Verb::patch, "/api/v1/documents/" + doc, json{{"title", "Mine now"}}},
            {Verb::patch, "/api/v1/documents/" + doc, json{{"status", "material"}}},
            {Verb::post, "/api/v1/documents/" + doc + "/move", json{{"parentId", nullptr}}},
            {Verb::post, "/api/v1/documents/" + bobs_doc + "/move", json{{"parentId", folder}}},
            {Verb::post, "/api/v1/documents/reorder", json{{"documentIds", {doc}}, {"targetDocumentId", nullptr}}},
            {Verb::post, "/api/v1/documents/reorder", json{{"documentIds", {bobs_doc}}, {"targetDocumentId", doc}}},
            {Verb::delete_, "/api/v1/documents/" + doc, std::nullopt},
            {Verb::post, "/api/v1/documents/" + doc + "/duplicate", json::object()},
            {Verb::post, "/api/v1/documents/status", json{{"documentIds", {doc}}, {"status", "canon"}}},
            {Verb::post, "/api/v1/documents/status", json{{"documentIds", {bobs_doc, doc}}, {"status", "canon"}}},
            {Verb::post, "/api/v1/documents/" + doc + "/synopsis", json{{"synopsis", "Mine"}}},
            {Verb::post, "/api/v1/documents/content", json{{"projectId", project}, {"documentIds", {doc}}}},
            {Verb::put, "/api/v1/documents/" + doc + "/content", save},
            {Verb::post, "/api/v1/trash", json{{"action", "restore"}, {"kind", "document"}, {"id", trashed_doc}}},
            {Verb::post, "/api/v1/trash", json{{"action", "restore"}, {"kind", "project"}, {"id", trashed_project}}},
            {Verb::post, "/api/v1/trash", json{{"action", "delete"}, {"kind", "document"}, {"id", trashed_doc}}},
    };
    for (const auto& c : cases) {
        auto reply = call(shared->service->port(), c.verb, c.target, shared->bob.access_token, c.body);
        // 404 and not 403, so the answer does not reveal that the record exists.
        EXPECT_EQ(reply.status, 404) << c.target << " " << (c.body ? c.body->dump() : "") << ": " << reply.body;
        EXPECT_TRUE(reply.json().contains("error")) << c.target;
    }

    // Loading, the trash listing and emptying it show Bob only his own.
    EXPECT_EQ(b.ok(Verb::get, "/api/v1/workspace?projectId=" + project + "&lean=1")["projects"], json::array());
    auto bobs_trash = b.ok(Verb::get, "/api/v1/trash");
    EXPECT_EQ(bobs_trash["projects"], json::array());
    EXPECT_EQ(bobs_trash["documents"], json::array());
    // Emptying runs before Alice's trash is checked below, so a removal that reached beyond Bob's
    // own items would show there.
    EXPECT_EQ(b.ok(Verb::delete_, "/api/v1/trash")["removed"], 0);

    // Alice's records are as they were.
    EXPECT_EQ(a.documents(project, false), before);
    auto trash = a.ok(Verb::get, "/api/v1/trash");
    // The exact counts need Alice's trash to be empty when the test starts. A test that leaves
    // something of hers in the trash would break this one if it ran earlier.
    ASSERT_EQ(trash["documents"].size(), 1u);
    EXPECT_EQ(trash["documents"][0]["id"], trashed_doc);
    ASSERT_EQ(trash["projects"].size(), 1u);
    EXPECT_EQ(trash["projects"][0]["id"], trashed_project);
    EXPECT_EQ(b.documents(bobs_project).size(), 7u); // his brief, five system folders, his chapter
}

// Follows one document through a series of saves: with the current version, with a stale one, with
// the same instant written differently, and with none.
TEST_F(TreeHttp, ContentSaveComparesTheVersionAndRecomputesTheFigures) {
    const auto a = as_alice();
    const auto project = a.project("Saves");
    const auto doc = a.node(project, "Chapter");
    const std::string path = "/api/v1/documents/" + doc + "/content";
    // The same tree goes with each accepted save while the text changes, so the checks can tell
    // which of the two a figure was computed from.
    const json tree = {
            {"type", "doc"},
            {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "One two three."}}}}}}}};
    const std::string loaded = a.find(project, "id", doc)["updatedAt"];

    auto first = a.ok(Verb::put, path,
                      json{{"contentJson", tree}, {"contentText", "One two three."}, {"updatedAt", loaded}});
    // Timestamps can be compared as strings because they share one fixed-width UTC form, where
    // text order is time order.
    EXPECT_GT(first["updatedAt"].get<std::string>(), loaded);
    EXPECT_EQ(first["title"], "Chapter");
    EXPECT_EQ(first["scanState"], "never_scanned");
    EXPECT_EQ(first["autoVersionCreated"], false);
    EXPECT_EQ(first["preview"], "One two three.");
    EXPECT_EQ(first["metrics"]["words"], 3);
    EXPECT_EQ(first["stats"]["sentences"], 1);

    // Another device still holds the version it loaded.
    auto stale = call(shared->service->port(), Verb::put, path, shared->alice.access_token,
                      json{{"contentJson", tree}, {"contentText", "Overwritten?"}, {"updatedAt", loaded}});
    // The stale save is refused, so "Overwritten?" must not be stored; the next save sends the
    // version returned by the first one and is accepted.
    EXPECT_EQ(stale.status, 409);
    // The client reads the first 300 characters of the message as JSON.
    auto conflict = json::parse(stale.body.substr(0, 300));
    EXPECT_TRUE(conflict.contains("error"));
    EXPECT_FALSE(conflict.contains("writtenBy")); // the writer's own save names nobody
    // The conflict names the version now stored, which is the one the first save returned.
    EXPECT_EQ(conflict["updatedAt"], first["updatedAt"]);

    // The same instant written with an offset is the same version.
    const std::string current = first["updatedAt"];
    // Replaces the final Z by an offset, so a time ending in ".000Z" then ends in ".000+00:00".
    // Versions compared as text would make this save a false conflict.
    const std::string with_offset = current.substr(0, current.size() - 1) + "+00:00";
    auto second = a.ok(Verb::put, path,
                       json{{"contentJson", tree}, {"contentText", "Four five.\n\nSix."}, {"updatedAt", with_offset}});
    // Without a version the save is unconditional.
    auto third = a.ok(Verb::put, path, json{{"contentJson", tree}, {"contentText", "   Seven   eight   nine ten.  "}});
    EXPECT_GT(third["updatedAt"].get<std::string>(), second["updatedAt"].get<std::string>());

    // The tree shows the figures of the saved text; the lean load carries no body.
    auto node = a.find(project, "id", doc);
    EXPECT_EQ(node["updatedAt"], third["updatedAt"]);
    // The preview comes from the text sent, not from the tree, which still says "One two three.".
    // It trims the ends and reduces runs of spaces to one, while the stored text further down
    // keeps them.
    EXPECT_EQ(node["preview"], "Seven eight nine ten.");
    EXPECT_EQ(node["preview"], third["preview"]);
    EXPECT_EQ(node["metrics"], third["metrics"]);
    EXPECT_EQ(node["stats"], third["stats"]);
    EXPECT_FALSE(node.contains("contentJson"));
    // The second id is one the service does not know. It is passed over without failing the
    // request, so one body comes back for two ids.
    auto bodies = a.ok(Verb::post, "/api/v1/documents/content",
                       json{{"projectId", project}, {"documentIds", {doc, "local:not-sent-yet"}}})["documents"];
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["contentText"], "   Seven   eight   nine ten.  ");
    // The tree is sent as an object but returned as a string, so it is parsed before the
    // comparison.
    EXPECT_EQ(json::parse(bodies[0]["contentJson"].get<std::string>()), tree);
    EXPECT_EQ(bodies[0]["updatedAt"], third["updatedAt"]);
    EXPECT_EQ(bodies[0]["intakes"], json::array());

    struct Bad {
        json body;
        const char* field;
    };
    // In order: the tree as a string, a root that is not a doc, no text, a version that is no
    // time, and a time without a zone, which names no definite instant.
    const Bad bad[] = {
            {{{"contentJson", tree.dump()}, {"contentText", "x"}}, "contentJson"},
            {{{"contentJson", {{"type", "paragraph"}}}, {"contentText", "x"}}, "contentJson"},
            {{{"contentJson", tree}}, "contentText"},
            {{{"contentJson", tree}, {"contentText", "x"}, {"updatedAt", "yesterday"}}, "updatedAt"},
            {{{"contentJson", tree}, {"contentText", "x"}, {"updatedAt", "2026-01-01T00:00:00"}}, "updatedAt"},
    };
    for (const auto& c : bad) {
        auto reply = call(shared->service->port(), Verb::put, path, shared->alice.access_token, c.body);
        EXPECT_EQ(reply.status, 400) << c.body.dump();
        // The reply must name the field at fault, not just refuse the request.
        EXPECT_EQ(reply.json()["field"], c.field) << c.body.dump();
    }
    EXPECT_EQ(a.find(project, "id", doc)["updatedAt"], third["updatedAt"]); // none of them saved
}

// Alice owns all the records here, so the refusals come from the rules of the tree and not from
// ownership.
TEST_F(TreeHttp, TreeRulesAnswer400NamingTheField) {
    const auto a = as_alice();
    const auto project = a.project("Rules");
    const auto outer = a.node(project, "Outer", "folder");
    const auto inner = a.node(project, "Inner", "folder", outer);
    const auto doc = a.node(project, "Loose");
    // A system folder is found by its role, as its id differs from project to project.
    const std::string characters = a.find(project, "systemRole", "characters")["id"];

    struct Case {
        const char* what;
        Verb verb;
        std::string target;
        // Null stands for a request without a body; the loop below translates it.
        json body;
        const char* field;
    };
    // The named field depends on what is wrong. A bad destination is blamed on parentId, or on
    // targetDocumentId in a reorder, but a system folder that may not be moved or trashed is
    // blamed on documentId, even when the destination is fine.
    const Case cases[] = {
            {"a folder into its descendant",
             Verb::post,
             "/api/v1/documents/" + outer + "/move",
             {{"parentId", inner}},
             "parentId"},
            {"a folder into itself",
             Verb::post,
             "/api/v1/documents/" + outer + "/move",
             {{"parentId", outer}},
             "parentId"},
            {"a folder before its descendant",
             Verb::post,
             "/api/v1/documents/reorder",
             {{"documentIds", {outer}}, {"targetDocumentId", inner}},
             "targetDocumentId"},
            {"into a document", Verb::post, "/api/v1/documents/" + outer + "/move", {{"parentId", doc}}, "parentId"},
            {"a document made in a system folder",
             Verb::post,
             "/api/v1/projects/" + project + "/documents",
             {{"parentId", characters}, {"nodeKind", "document"}},
             "parentId"},
            {"a document moved into a system folder",
             Verb::post,
             "/api/v1/documents/" + doc + "/move",
             {{"parentId", characters}},
             "parentId"},
            {"renaming a system folder", Verb::patch, "/api/v1/documents/" + characters, {{"title", "Cast"}}, "title"},
            {"moving a system folder",
             Verb::post,
             "/api/v1/documents/" + characters + "/move",
             {{"parentId", outer}},
             "documentId"},
            {"trashing a system folder", Verb::delete_, "/api/v1/documents/" + characters, nullptr, "documentId"},
            {"an unknown node kind",
             Verb::post,
             "/api/v1/projects/" + project + "/documents",
             {{"nodeKind", "chapter"}},
             "nodeKind"},
            {"an unknown status", Verb::patch, "/api/v1/documents/" + doc, {{"status", "final"}}, "status"},
            {"an empty title", Verb::patch, "/api/v1/documents/" + doc, {{"title", "   "}}, "title"},
            {"ids that are not a list",
             Verb::post,
             "/api/v1/documents/status",
             {{"documentIds", doc}, {"status", "draft"}},
             "documentIds"},
            {"a body that is not an object", Verb::post, "/api/v1/documents/" + doc + "/move", json::array(), "body"},
    };
    for (const auto& c : cases) {
        // A null is turned into no body at all, since sending it as JSON would put the word null
        // on the wire. The empty list is kept and sent, because that case is about a body of the
        // wrong type.
        auto reply = call(shared->service->port(), c.verb, c.target, shared->alice.access_token,
                          c.body.is_null() ? std::nullopt : std::optional<json>(c.body));
        EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.json()["field"], c.field) << c.what;
    }
    // After the refusals the system folder still has its title and place, and the outer folder is
    // still at the top level.
    auto folder = a.find(project, "id", characters);
    EXPECT_EQ(folder["title"], "Characters");
    EXPECT_TRUE(folder["parentId"].is_null());
    EXPECT_EQ(a.find(project, "id", outer)["parentId"], nullptr);

    // Untitled nodes are named by the service; a reorder names the node it moved.
    const std::string untitled = a.ok(Verb::post, "/api/v1/projects/" + project + "/documents",
                                      json{{"parentId", outer}, {"nodeKind", "document"}})["document"]["id"];
    EXPECT_EQ(a.find(project, "id", untitled)["title"], "New document");
    // A reorder places the node before its target and under the target's parent. "Loose" was at
    // the top level and the target sits in "Outer", so it ends up inside that folder ahead of
    // "Inner".
    auto moved =
            a.ok(Verb::post, "/api/v1/documents/reorder", json{{"documentIds", {doc}}, {"targetDocumentId", inner}});
    EXPECT_EQ(moved["movedDocumentId"], doc);
    EXPECT_EQ(titles(a, project, outer), (std::vector<std::string>{"Loose", "Inner", "New document"}));
}

// A folder with two documents goes to the trash and comes back; then one document is deleted for
// good and the rest goes when the trash is emptied.
TEST_F(TreeHttp, TrashRoundTripRestoresTheFolderWhereItWas) {
    const auto a = as_alice();
    const auto project = a.project("Trash");
    a.node(project, "First");
    // Made between two siblings, so coming back at the start or the end would be noticed. The
    // order to return to is First, Part, Last.
    const auto part = a.node(project, "Part", "folder");
    a.node(project, "Last");
    const auto one = a.node(project, "One", "document", part);
    const auto two = a.node(project, "Two", "document", part);
    const auto order_before = titles(a, project, nullptr);

    auto trashed = a.ok(Verb::delete_, "/api/v1/documents/" + part)["trashedIds"];
    // Trashing a folder takes its contents along, and the reply names all three nodes. They are
    // compared as sets because the order of the ids does not matter.
    EXPECT_EQ(std::set<std::string>(trashed.begin(), trashed.end()), (std::set<std::string>{part, one, two}));
    EXPECT_EQ(titles(a, project, nullptr), (std::vector<std::string>{"First", "Last"}));

    auto listing = a.ok(Verb::get, "/api/v1/trash");
    json entry;
    // The folder is looked up by id, as the trash belongs to the account and may hold items from
    // other tests.
    for (const auto& d : listing["documents"])
        if (d["id"] == part) entry = d;
    ASSERT_FALSE(entry.is_null()) << listing.dump();
    EXPECT_EQ(entry["title"], "Part");
    EXPECT_EQ(entry["nodeKind"], "folder");
    EXPECT_EQ(entry["projectName"], "Trash");
    // The folder's entry counts the documents trashed with it.
    EXPECT_EQ(entry["itemsInside"], 2);
    EXPECT_FALSE(entry["deletedAt"].get<std::string>().empty());

    auto restored = a.ok(Verb::post, "/api/v1/trash", json{{"action", "restore"}, {"kind", "document"}, {"id", part}});
    EXPECT_EQ(restored["restoredId"], part);
    // Both levels are checked: the folder among its siblings, and its documents in their old order
    // inside it.
    EXPECT_EQ(titles(a, project, nullptr), order_before);
    EXPECT_EQ(titles(a, project, part), (std::vector<std::string>{"One", "Two"}));

    // Deleting for good, and emptying.
    a.ok(Verb::delete_, "/api/v1/documents/" + one);
    // Deleting for good acts on an item in the trash, so the document was trashed first.
    EXPECT_EQ(a.ok(Verb::post, "/api/v1/trash",
                   json{{"action", "delete"}, {"kind", "document"}, {"id", one}})["deletedId"],
              one);
    a.ok(Verb::delete_, "/api/v1/documents/" + part);
    // Emptying counts every listed item, whatever else this writer trashed.
    const auto listed = a.ok(Verb::get, "/api/v1/trash");
    ASSERT_GE(listed["documents"].size(), 1u);
    EXPECT_EQ(a.ok(Verb::delete_, "/api/v1/trash")["removed"], listed["documents"].size() + listed["projects"].size());
    EXPECT_EQ(a.ok(Verb::get, "/api/v1/trash")["documents"], json::array());
    auto again = call(shared->service->port(), Verb::post, "/api/v1/trash", shared->alice.access_token,
                      json{{"action", "restore"}, {"kind", "document"}, {"id", part}});
    // Emptying is final: a restore no longer finds the folder.
    EXPECT_EQ(again.status, 404);
}

TEST_F(TreeHttp, ProjectsAreRenamedReorderedTrashedAndDeleted) {
    // A new account, because the test counts projects and Alice already has those of the other
    // tests.
    const auto carol_account = create_test_account(*shared->service, "carol@example.com");
    const Writer c{shared->service->port(), carol_account.access_token};
    const auto first = c.project("First");
    const auto second = c.project("Second");

    // The spaces around the name are trimmed, as the check for "Renamed" below shows.
    c.ok(Verb::patch, "/api/v1/projects/" + first, json{{"name", "  Renamed  "}});
    c.ok(Verb::patch, "/api/v1/projects/" + first, json{{"language", "it"}});
    c.ok(Verb::patch, "/api/v1/projects/" + first, json{{"kind", "script"}});
    // Each pair is a patch and the field its refusal must name. An empty patch changes nothing and
    // is refused under name.
    for (const auto& [body, field] : std::vector<std::pair<json, const char*>>{{{{"language", "klingon"}}, "language"},
                                                                               {{{"kind", "poem"}}, "kind"},
                                                                               {{{"name", ""}}, "name"},
                                                                               {json::object(), "name"}}) {
        auto reply = call(shared->service->port(), Verb::patch, "/api/v1/projects/" + first, c.token, body);
        EXPECT_EQ(reply.status, 400) << body.dump();
        EXPECT_EQ(reply.json()["field"], field) << body.dump();
    }
    c.ok(Verb::post, "/api/v1/projects/reorder", json{{"projectIds", {second, first}}});
    auto projects = c.ok(Verb::get, "/api/v1/workspace?lean=1")["projects"];
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0]["id"], second);
    // The first project is now second in the list. Its values are those of the accepted patches,
    // so the refused ones changed nothing.
    EXPECT_EQ(projects[1]["name"], "Renamed");
    EXPECT_EQ(projects[1]["language"], "it");
    EXPECT_EQ(projects[1]["kind"], "script");

    // The revision must grow when the project's tree changes. It is taken before the new node is
    // made and compared as text.
    const std::string revision = c.ok(Verb::get, "/api/v1/projects/" + first + "/pulse")["pulse"]["revision"];
    c.node(first, "New");
    auto pulse = c.ok(Verb::get, "/api/v1/projects/" + first + "/pulse")["pulse"];
    EXPECT_GT(pulse["revision"].get<std::string>(), revision);
    // The brief, five system folders and the new node make seven.
    EXPECT_EQ(pulse["rows"], 7);

    // A new project already has its brief, so this returns an existing document and makes no
    // second one: the count after the restore is still seven.
    const std::string brief = c.ok(Verb::post, "/api/v1/projects/" + first + "/brief", json::object())["documentId"];
    EXPECT_EQ(c.find(first, "id", brief)["title"], "Project Brief");

    // The first delete only moves the project to the trash and answers with trashedProjectId.
    EXPECT_EQ(c.ok(Verb::delete_, "/api/v1/projects/" + first)["trashedProjectId"], first);
    EXPECT_EQ(c.ok(Verb::get, "/api/v1/workspace?lean=1")["projects"].size(), 1u);
    EXPECT_EQ(c.ok(Verb::get, "/api/v1/trash")["projects"][0]["name"], "Renamed");
    c.ok(Verb::post, "/api/v1/trash", json{{"action", "restore"}, {"kind", "project"}, {"id", first}});
    EXPECT_EQ(c.documents(first).size(), 7u); // back with its nodes
    c.ok(Verb::delete_, "/api/v1/projects/" + first);
    // Deleting a project that is already in the trash removes it for good, and the answer has
    // deletedProjectId instead.
    EXPECT_EQ(c.ok(Verb::delete_, "/api/v1/projects/" + first)["deletedProjectId"], first);
    EXPECT_EQ(c.ok(Verb::get, "/api/v1/trash")["projects"], json::array());
}

// The plain text the interface derives from a tree of paragraphs and headings.
std::string plain_text(const json& tree) {
    // Blocks are joined by a blank line and a hard break becomes one line break, so a heading
    // "One" above a paragraph "Two" gives "One\n\nTwo". Only nodes directly inside a block are
    // read; text nested deeper would be missed.
    std::string out;
    for (const auto& block : tree["content"]) {
        if (!out.empty()) out += "\n\n";
        // A block without content counts as an empty list, so an empty paragraph adds no text of
        // its own.
        for (const auto& node : block.value("content", json::array())) {
            if (node["type"] == "text")
                out += node["text"].get<std::string>();
            else if (node["type"] == "hardBreak")
                out += "\n";
        }
    }
    return out;
}

TEST_F(TreeHttp, SampleProjectIsAWholeSmallProjectAndIsRemovedOutright) {
    // A new account, so the project lists can be compared with an empty one after the sample is
    // deleted.
    const auto dan = create_test_account(*shared->service, "dan@example.com");
    const Writer d{shared->service->port(), dan.access_token};
    auto created = d.ok(Verb::post, "/api/v1/projects/sample", json::object());
    const std::string id = created["projectId"];
    // Asking again opens the same sample.
    EXPECT_EQ(d.ok(Verb::post, "/api/v1/projects/sample", json::object())["projectId"], id);

    // Loaded without the lean option, because the checks below read the bodies.
    auto project = d.ok(Verb::get, "/api/v1/workspace?projectId=" + id)["projects"][0];
    EXPECT_EQ(project["isSample"], true);
    // Indexed by id first, since a document may be listed before the folder it belongs to.
    std::map<std::string, json> by_id;
    for (const auto& n : project["documents"]) by_id[n["id"]] = n;
    int folders = 0, chapters = 0, profiles = 0, briefs = 0;
    for (const auto& n : project["documents"]) {
        if (n["nodeKind"] == "folder") {
            // Only ordinary folders are counted; system folders come with any project.
            if (n["systemRole"].is_null()) ++folders;
            continue;
        }
        // Every body is an editor tree whose plain text is the stored one.
        auto tree = json::parse(n["contentJson"].get<std::string>());
        EXPECT_EQ(tree["type"], "doc") << n["title"];
        EXPECT_EQ(plain_text(tree), n["contentText"]) << n["title"];
        EXPECT_FALSE(n["contentText"].get<std::string>().empty()) << n["title"];
        EXPECT_EQ(n["preview"].get<std::string>().empty(), false);
        // The parent decides what a document counts as: at the top level it can be the brief, in a
        // system folder it is a profile, and in any other folder a chapter. A parent missing from
        // the project makes at() throw, which fails the test.
        const auto& parent = n["parentId"];
        if (parent.is_null()) {
            if (n["title"] == "Project Brief") ++briefs;
        } else if (!by_id.at(parent)["systemRole"].is_null()) {
            ++profiles;
        } else {
            ++chapters;
        }
    }
    EXPECT_EQ(briefs, 1);
    EXPECT_GE(folders, 2);
    EXPECT_GE(chapters, 3);
    // Exactly two, matching the one character and the one location checked next. Folders and
    // chapters have only a lower bound, so the sample may grow there.
    EXPECT_EQ(profiles, 2);
    ASSERT_EQ(project["characters"].size(), 1u);
    ASSERT_EQ(project["locations"].size(), 1u);
    // Pairs each list of cards with the role of the folder where its profile document must be.
    for (const auto& [cards, role] :
         {std::pair{project["characters"], "characters"}, {project["locations"], "locations"}}) {
        const auto& profile = cards[0]["profileDocument"];
        ASSERT_TRUE(profile.is_object()) << cards.dump();
        EXPECT_EQ(by_id.at(profile["parentId"])["systemRole"], role);
    }

    // A sample skips the trash: the first delete already answers with deletedProjectId, where an
    // ordinary project would need two.
    EXPECT_EQ(d.ok(Verb::delete_, "/api/v1/projects/" + id)["deletedProjectId"], id);
    EXPECT_EQ(d.ok(Verb::get, "/api/v1/workspace?lean=1")["projects"], json::array());
    EXPECT_EQ(d.ok(Verb::get, "/api/v1/trash")["projects"], json::array());
}

// Runs two services in turn on one data folder and compares the loaded project in full, bodies
// included. It uses none of the suite's shared service, which must keep running for the other
// tests.
TEST(TreeRestart, TheTreeIsIntactAfterARestart) {
    // Declared before both services, so the folder outlives them when the test ends.
    TempFolder data;
    ServiceProcess::Options options;
    options.data_dir = data.path();
    // One issuer across both runs, so the account's token stays valid.
    options.public_origin = "http://penwold.test:5290";
    // The snapshot, the token and the project id are declared outside the block below, as the
    // second run needs them after the first service is gone.
    json before;
    std::string token, project;
    {
        // The inner block ends the first service before the second one opens the same folder.
        ServiceProcess service(options);
        auto erin = create_test_account(service, "erin@example.com");
        token = erin.access_token;
        const Writer e{service.port(), token};
        project = e.project("Kept");
        const auto part = e.node(project, "Part", "folder");
        const auto one = e.node(project, "One", "document", part);
        e.node(project, "Two", "document", part);
        // The order and one body are changed as well, so the restart has more to keep than freshly
        // made nodes.
        e.ok(Verb::post, "/api/v1/documents/reorder", json{{"documentIds", {one}}, {"targetDocumentId", nullptr}});
        e.ok(Verb::put, "/api/v1/documents/" + one + "/content",
             json{{"contentJson", {{"type", "doc"}}}, {"contentText", "Kept words."}});
        before = e.ok(Verb::get, "/api/v1/workspace?projectId=" + project);
        // Asks the service to stop and waits for exit code 0, so the second start follows an
        // orderly shutdown and not a kill.
        service.signal(SIGTERM);
        EXPECT_EQ(service.wait(), 0);
    }
    ServiceProcess again(options);
    // The token from the first run is used again without a new sign-in.
    const Writer e{again.port(), token};
    EXPECT_EQ(e.ok(Verb::get, "/api/v1/workspace?projectId=" + project), before);
}

} // namespace

namespace {

// A create sent with an idempotency key, as the offline replay sends it.
HttpReply create_with_key(const Writer& w, const std::string& target, const json& body, const std::string& key) {
    // The request is put together by hand for the sake of the extra header. The raw reply is
    // returned because callers check refusals as well as successes.
    HttpRequest r;
    r.verb = Verb::post;
    r.target = target;
    r.body = body.dump();
    r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + w.token}};
    // An empty key sends no header at all, which is how the tests make a create without a key.
    if (!key.empty()) r.headers.emplace_back("Idempotency-Key", key);
    return send_request(w.port, r);
}

} // namespace

// The requests share one body, so nothing but the key can tell a repeat from a new document of the
// same title.
TEST_F(TreeHttp, ACreateRepeatedWithItsKeyReturnsTheFirstNodeAndMakesNoOther) {
    const auto a = as_alice();
    const auto b = as_bob();
    const auto project = a.project("Replayed novel");
    const std::string target = "/api/v1/projects/" + project + "/documents";
    const json body = {{"parentId", nullptr}, {"nodeKind", "document"}, {"title", "Written on a train"}};
    // Loads the project again on each call, so the count is what is stored at that moment.
    const auto count = [&] {
        int n = 0;
        for (const auto& d : a.documents(project))
            if (d["title"] == "Written on a train") ++n;
        return n;
    };

    // The same queue replayed twice: every create goes out twice with its key.
    std::vector<std::string> first_ids;
    // The first round records the ids and the second must get them back in the same order: six
    // requests, three documents. A repeat also answers 201, like the create it stands for.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            auto reply = create_with_key(a, target, body, "op-" + std::to_string(i));
            ASSERT_EQ(reply.status, 201) << reply.body;
            const std::string id = reply.json()["document"]["id"];
            if (round == 0)
                first_ids.push_back(id);
            else
                EXPECT_EQ(id, first_ids[static_cast<std::size_t>(i)]) << "key op-" << i;
        }
    }
    EXPECT_EQ(count(), 3);

    // Without a key every create is a new node; a key is the writer's own.
    ASSERT_EQ(create_with_key(a, target, body, "").status, 201);
    // Three keyed documents and one without a key.
    EXPECT_EQ(count(), 4);
    const auto bobs_project = b.project("Bob's replay");
    // Bob uses a key Alice has already used. Were keys shared between accounts, he would be given
    // her document.
    auto bobs = create_with_key(b, "/api/v1/projects/" + bobs_project + "/documents", body, "op-0");
    ASSERT_EQ(bobs.status, 201) << bobs.body;
    EXPECT_NE(bobs.json()["document"]["id"], first_ids[0]);

    // A refused create keeps nothing under its key: fixed and sent again, it creates.
    auto refused = create_with_key(a, target, json{{"parentId", nullptr}, {"nodeKind", "scroll"}}, "op-bad");
    EXPECT_EQ(refused.status, 400);
    // The same key now comes with a different body and succeeds, which it could not if the refusal
    // had been kept under it. This is the fifth document.
    EXPECT_EQ(create_with_key(a, target, body, "op-bad").status, 201);
    EXPECT_EQ(count(), 5);

    // A key too long to keep is refused rather than ignored.
    EXPECT_EQ(create_with_key(a, target, body, std::string(201, 'k')).status, 400);
    // Still five: the create with the long key was not carried out without its key.
    EXPECT_EQ(count(), 5);
}

// The same rule for projects, which are created through a different route.
TEST_F(TreeHttp, AProjectCreateRepeatedWithItsKeyMakesOneProject) {
    const auto a = as_alice();
    const json body = {{"name", "Keyed project"}, {"kind", "fiction"}};
    auto first = create_with_key(a, "/api/v1/projects", body, "project-op");
    auto again = create_with_key(a, "/api/v1/projects", body, "project-op");
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(again.status, 201);
    // The bodies are compared whole, so the repeat returns the first reply and not just the same
    // id.
    EXPECT_EQ(first.body, again.body);
    auto workspace = a.ok(Verb::get, "/api/v1/workspace?lean=1");
    // Counted by name, since Alice also has projects from the other tests.
    int named = 0;
    for (const auto& p : workspace["projects"])
        if (p["name"] == "Keyed project") ++named;
    EXPECT_EQ(named, 1);
}
