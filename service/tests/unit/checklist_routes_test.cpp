// The checklist routes with a real store: an item's life (add, edit, state,
// delete) as the workspace payload shows it, refused bodies, and that one
// account cannot reach another's items.

#include "desk_routes_fixture.hpp"

using namespace penwold;
using http::Verb;
using nlohmann::json;

namespace {

// Adds two shortcuts to the shared desk fixture: one to create an item, one to read the items back
// through the project's payload, so the tests judge what was stored and not what a route replied.
class ChecklistRoutesTest : public desk_testing::DeskRoutesTest {
protected:
    // Returns the new item's id. If an object comes back without "itemId" the result is "", and
    // the failed status check above it has already printed the body.
    std::string add(const json& body, const std::string& user = "alice") {
        auto reply = call(Verb::post, "/api/v1/projects/" + project + "/checklist", body, user);
        EXPECT_EQ(reply.status, 201) << reply.body.dump();
        return reply.body.value("itemId", "");
    }

    // Fetched anew on each call, so a test has to call it again after a change: a list it kept
    // still shows the old state.
    json items() { return the_project()["checklistItems"]; }
};

TEST_F(ChecklistRoutesTest, AnItemIsAddedEditedCheckedAndDeleted) {
    const std::string doc = document("Chapter 3");
    // The blanks around the title must be gone when the item is read back.
    const std::string first = add({{"documentId", doc},
                                   {"title", "  Timeline of the flood  "},
                                   {"description", ""},
                                   {"category", "continuity"}});
    // Leaves out the category and gives an explicit null for the document, to see which values the
    // route fills in.
    const std::string second = add({{"documentId", nullptr}, {"title", "Check the epigraph's source"}});

    json list = items();
    // An ASSERT, because the lines below index both items. They are expected in the order they
    // were added.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], first);
    EXPECT_EQ(list[0]["title"], "Timeline of the flood");
    EXPECT_EQ(list[0]["state"], "open");
    // The item carries its document as an object with a title, not just an id.
    EXPECT_EQ(list[0]["document"]["title"], "Chapter 3");
    EXPECT_EQ(list[1]["category"], "risk") << "an item without a category is a risk";
    EXPECT_TRUE(list[1]["document"].is_null());

    // An edit of the text sends title, description and category together. The state is changed by
    // a request of its own, and the test of refused bodies shows that the two cannot be mixed.
    EXPECT_EQ(call(Verb::patch, "/api/v1/checklist/" + first,
                   {{"title", "Flood timeline"}, {"description", "Days, not weeks"}, {"category", "structure"}})
                      .status,
              200);
    EXPECT_EQ(call(Verb::patch, "/api/v1/checklist/" + first, {{"state", "resolved"}}).status, 200);
    list = items();
    // Read after both requests, so this also shows that setting the state left the edited text
    // alone.
    EXPECT_EQ(list[0]["title"], "Flood timeline");
    EXPECT_EQ(list[0]["description"], "Days, not weeks");
    EXPECT_EQ(list[0]["category"], "structure");
    EXPECT_EQ(list[0]["state"], "resolved");

    EXPECT_EQ(call(Verb::delete_, "/api/v1/checklist/" + second).status, 200);
    EXPECT_EQ(items().size(), 1u);
    // Deleting the same item again finds nothing, so a repeated request gives 404 and not a second
    // success.
    EXPECT_EQ(call(Verb::delete_, "/api/v1/checklist/" + second).status, 404);
}

TEST_F(ChecklistRoutesTest, BadBodiesAreRefusedAndChangeNothing) {
    // The one valid item. The PATCH rows aim at it, and it is compared at the end.
    const std::string id = add({{"title", "Keep"}, {"category", "style"}});
    struct Case {
        Verb verb;
        std::string target;
        json body;
        const char* field;
    } cases[] = {
            {Verb::post, "/api/v1/projects/" + project + "/checklist", {{"title", "   "}}, "title"},
            {Verb::post,
             "/api/v1/projects/" + project + "/checklist",
             {{"title", "A"}, {"category", "plot"}},
             "category"},
            {Verb::post,
             "/api/v1/projects/" + project + "/checklist",
             {{"title", "A"}, {"documentId", "nope"}},
             "documentId"},
            {Verb::patch,
             "/api/v1/checklist/" + id,
             {{"title", ""}, {"description", ""}, {"category", "style"}},
             "title"},
            {Verb::patch, "/api/v1/checklist/" + id, {{"title", "New"}, {"description", ""}}, "category"},
            {Verb::patch, "/api/v1/checklist/" + id, {{"state", "done"}}, "state"},
            {Verb::patch, "/api/v1/checklist/" + id, {{"state", "resolved"}, {"title", "New"}}, "state"},
    };
    // A status of 400 or 404 will do, since a documentId that matches nothing may count as not
    // found. The field named in the reply is what tells the rows apart.
    for (const auto& c : cases) {
        auto reply = call(c.verb, c.target, c.body);
        EXPECT_TRUE(reply.status == 400 || reply.status == 404) << c.body.dump();
        EXPECT_EQ(reply.body["field"], c.field) << c.body.dump();
    }
    // Still one item, so no refused POST added anything. Its title and state are unchanged, which
    // matters most for the last row, where a valid state came with a title.
    json list = items();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"], "Keep");
    EXPECT_EQ(list[0]["state"], "open");
}

TEST_F(ChecklistRoutesTest, AnotherAccountReachesNoItemAndNoProject) {
    const std::string id = add({{"title", "Mine"}, {"category", "decision"}});
    // Bob's project and document are made directly in the store, which leaves the routes under
    // test out of the preparation.
    const std::string bobs = workspace->create_project({"bob", "Bob's", "fiction", ""});
    const std::string bob_doc = workspace->create_node("bob", bobs, {std::nullopt, "document", "His"}).id;
    // The targets are the real ids of alice's project and item, and bodies of the first two forms
    // are accepted from her. The difference is the account that sends them.
    struct Case {
        Verb verb;
        std::string target;
        json body;
    } cases[] = {
            {Verb::post, "/api/v1/projects/" + project + "/checklist", {{"title", "Intruder"}}},
            {Verb::patch, "/api/v1/checklist/" + id, {{"title", "Taken"}, {"description", ""}, {"category", "risk"}}},
            {Verb::patch, "/api/v1/checklist/" + id, {{"state", "dismissed"}}},
            {Verb::delete_, "/api/v1/checklist/" + id, nullptr},
    };
    // 404 and not 403, so the reply does not confirm to bob that the project or item exists.
    for (const auto& c : cases) EXPECT_EQ(call(c.verb, c.target, c.body, "bob").status, 404) << c.target;
    // Nor can alice hang an item of hers on bob's document.
    auto reply = call(Verb::post, "/api/v1/projects/" + project + "/checklist",
                      {{"title", "Borrowed"}, {"documentId", bob_doc}});
    // The project in the target is alice's own, so it has to be the document that leads to the
    // refusal.
    EXPECT_EQ(reply.status, 404);

    // Neither bob's "Intruder" nor alice's "Borrowed" was stored, and the attempts to edit,
    // dismiss and delete left no trace.
    json list = items();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["title"], "Mine");
    EXPECT_EQ(list[0]["state"], "open");
}

} // namespace
