// The story bible's routes over real HTTP: every card kind's life (create,
// save, order, delete), merging, evidence, profile documents, the workspace
// payload, and that another writer's cards answer 404.

#include "writer.hpp"

#include <gtest/gtest.h>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// Keeps one server pair for the whole suite but gives each test a new project with one chapter.
// Cards left behind by other tests therefore stay out of the payload, and a test can count on
// exact sizes and on index 0.
class BibleHttp : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, and the matching teardown once after the last,
    // so the tests share whatever TwoWriters holds.
    static void SetUpTestSuite() { shared = new TwoWriters(); }
    static void TearDownTestSuite() { delete shared; }

    void SetUp() override {
        alice = shared->as_alice();
        bob = shared->as_bob();
        project = alice.project("Salt");
        chapter = alice.node(project, "Chapter 2");
    }

    // Fetches the project anew on each call, so a check made after a write sees what the server
    // now stores and not an earlier answer.
    json payload_project() const {
        return alice.ok(Verb::get, "/api/v1/workspace?lean=1&projectId=" + project)["projects"][0];
    }
    // Finds a card by id in one collection of the payload, or returns a null JSON value when it is
    // not there. The collection name has to exist in the payload, as indexing a const JSON object
    // with a missing key is undefined.
    json card(const char* collection, const std::string& id) const {
        // Held in a named variable because the loop refers into it; looping over a part of the
        // returned temporary could leave the loop with a dangling reference.
        const json project_record = payload_project();
        for (const auto& c : project_record[collection])
            if (c["id"] == id) return c;
        return nullptr;
    }
    // Creates a card through the given route segment and returns its id. With the default body the
    // card starts blank, and tests fill it by a later patch.
    std::string create(const std::string& segment, const json& body = json::object()) const {
        auto reply = alice.send(Verb::post, "/api/v1/projects/" + project + "/" + segment, body);
        // EXPECT and not ASSERT, because the fatal GoogleTest macros can only be used in functions
        // that return void.
        EXPECT_EQ(reply.status, 201) << reply.body;
        return reply.json()["createdId"].get<std::string>();
    }

    // Owned by the suite: made and deleted in the two static functions above, and only borrowed by
    // the tests.
    static TwoWriters* shared;
    // Starting values so that the fixture can be constructed; SetUp replaces both writers before a
    // test body runs.
    Writer alice{0, ""};
    Writer bob{0, ""};
    std::string project;
    std::string chapter;
};
// A static data member that is not inline needs this one definition outside the class. It stays
// null until the suite's setup has run.
TwoWriters* BibleHttp::shared = nullptr;

TEST_F(BibleHttp, EveryKindIsCreatedSavedAndCarriedInThePayload) {
    // The save object serves twice: it is the patch that is sent, and it is the list of fields
    // expected back in the payload. A field added to a case is therefore checked without further
    // code.
    struct Case {
        const char* segment;
        const char* collection;
        json save;
    };
    const std::vector<Case> cases = {
            {"characters",
             "characters",
             {{"name", " Mara "},
              {"aliases", {" Captain ", "", "captain", "The Widow"}},
              {"summary", "Pilot."},
              {"characteristics", "Tall."},
              {"role", "protagonist"},
              {"pov", "viewpoint"},
              {"status", "canon"}}},
            {"locations",
             "locations",
             {{"name", "Saltmarsh"}, {"aliases", json::array()}, {"summary", "Flats."}, {"status", "unused"}}},
            {"periods", "periods", {{"name", "Winter 1911"}}},
            {"charter",
             "charterItems",
             {{"title", "Close third"}, {"content", "Stay with Mara."}, {"evidence", "Ch. 1"}, {"state", "accepted"}}},
            {"bibliography",
             "bibliographyItems",
             {{"documentId", nullptr},
              {"title", "Tide tables"},
              {"type", "book"},
              {"author", "Admiralty"},
              {"year", "1910"},
              {"url", "https://example.org/tides"},
              {"publisher", "HMSO"},
              {"summary", "s"},
              {"relevance", "r"},
              {"reliability", "high"},
              {"quote", "q"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        // The card is created blank and filled by a separate patch, so the values found afterwards
        // must come from the save route.
        const std::string id = create(c.segment);
        alice.ok(Verb::patch, std::string("/api/v1/") + c.segment + "/" + id, c.save);
        json stored = card(c.collection, id);
        ASSERT_FALSE(stored.is_null());
        // Aliases are skipped because the payload carries them under another key, as a string of
        // JSON, and cleaned up; they are checked after the loop.
        for (const auto& [key, value] : c.save.items()) {
            if (key == "aliases") continue;
            // Names are stored trimmed.
            json expected = key == "name" ? json(" Mara " == value ? "Mara" : value) : value;
            EXPECT_EQ(stored[key], expected) << key;
        }
    }
    // Index 0 is Mara, since the loop made a single character in this project. Of her four
    // aliases, " Captain " is trimmed, the empty one is dropped and "captain" counts as a repeat
    // whatever its case, which leaves Captain and The Widow in their order.
    json mara = payload_project()["characters"][0];
    EXPECT_EQ(mara["name"], "Mara");
    EXPECT_EQ(json::parse(mara["aliasesJson"].get<std::string>()), json::parse(R"(["Captain","The Widow"])"));
    // A new rule is a watchlist rule; a new card's status is to verify.
    EXPECT_EQ(card("charterItems", create("charter"))["category"], "watchlist");
    EXPECT_EQ(card("periods", create("periods"))["status"], "to_verify");
}

// A refused patch answers 400 and names the field at fault, so that a client can point at it. A
// body with no field the route knows is refused as well, and the answer then names "name".
TEST_F(BibleHttp, BadFieldsAreRefusedByName) {
    const std::string id = create("characters");
    const std::string source = create("bibliography");
    // Bob's document really exists, so its refusal as a link target is about the project it
    // belongs to and not about an unknown id.
    const std::string others = bob.project("Bob's");
    const std::string bobs_doc = bob.node(others, "Theirs");
    struct Case {
        std::string target;
        json body;
        const char* field;
    };
    const std::vector<Case> cases = {
            {"/api/v1/characters/" + id, {{"role", "villain"}}, "role"},
            {"/api/v1/characters/" + id, {{"aliases", "Mara"}}, "aliases"},
            {"/api/v1/characters/" + id, {{"nothing", 1}}, "name"},
            {"/api/v1/periods/" + create("periods"), {{"status", "done"}}, "status"},
            {"/api/v1/charter/" + create("charter"), {{"state", "maybe"}}, "state"},
            {"/api/v1/bibliography/" + source, {{"reliability", "total"}}, "reliability"},
            // A source links only to a document of its own project.
            {"/api/v1/bibliography/" + source, {{"documentId", bobs_doc}}, "documentId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body.dump());
        auto reply = alice.send(Verb::patch, c.target, c.body);
        EXPECT_EQ(reply.status, 400) << reply.body;
        EXPECT_EQ(reply.json()["field"], c.field);
    }
    // The category is checked when a rule is created too, not just when one is saved.
    auto charter = alice.send(Verb::post, "/api/v1/projects/" + project + "/charter", json{{"category", "plot"}});
    EXPECT_EQ(charter.status, 400);
}

// Bob gets 404 and not 403, the same answer as for a card that does not exist, so ids reveal
// nothing about another writer's work.
TEST_F(BibleHttp, AnotherWritersCardsAnswer404OnEveryRoute) {
    const std::string c = create("characters");
    const std::string l = create("locations");
    const std::string p = create("periods");
    const std::string r = create("charter");
    const std::string s = create("bibliography");
    const std::string mine = bob.project("Bob's");
    // A card Bob does own, used as the merge target, so the 404 for the merge comes from Alice's
    // duplicate and not from the target.
    const std::string bobs_card =
            bob.send(Verb::post, "/api/v1/projects/" + mine + "/characters", json::object()).json()["createdId"];
    // A null body means that the request is sent without one, as for the single deletes; an empty
    // object is still sent as a body.
    struct Case {
        Verb verb;
        std::string target;
        json body;
    };
    const std::vector<Case> cases = {
            {Verb::post, "/api/v1/projects/" + project + "/characters", json::object()},
            {Verb::patch, "/api/v1/characters/" + c, {{"name", "x"}}},
            {Verb::patch, "/api/v1/locations/" + l, {{"name", "x"}}},
            {Verb::patch, "/api/v1/periods/" + p, {{"name", "x"}}},
            {Verb::patch, "/api/v1/charter/" + r, {{"title", "x"}}},
            {Verb::patch, "/api/v1/bibliography/" + s, {{"title", "x"}}},
            {Verb::delete_, "/api/v1/characters/" + c, nullptr},
            {Verb::delete_, "/api/v1/bibliography/" + s, nullptr},
            {Verb::post, "/api/v1/periods/delete", {{"ids", {p}}}},
            {Verb::post, "/api/v1/charter/delete", {{"ids", {r}}}},
            // Merging someone else's card into one's own.
            {Verb::post, "/api/v1/characters/merge", {{"targetId", bobs_card}, {"duplicateId", c}}},
            {Verb::patch, "/api/v1/characters/" + c + "/evidence/e1", {{"status", "verified"}}},
            {Verb::delete_, "/api/v1/characters/" + c + "/evidence/e1", nullptr},
            {Verb::post, "/api/v1/characters/" + c + "/evidence", {{"excerpt", "x"}}},
            {Verb::post, "/api/v1/locations/" + l + "/profile", json::object()},
            {Verb::post, "/api/v1/cards/reorder", {{"kind", "character"}, {"ids", {c}}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.target);
        auto reply = k.body.is_null() ? bob.send(k.verb, k.target) : bob.send(k.verb, k.target, k.body);
        EXPECT_EQ(reply.status, 404) << reply.body;
    }
    // Nothing of alice's changed.
    auto after = payload_project();
    EXPECT_EQ(after["characters"].size(), 1u);
    EXPECT_EQ(after["characters"][0]["name"], "");
    EXPECT_EQ(after["periods"].size(), 1u);
    EXPECT_EQ(after["charterItems"].size(), 1u);
    EXPECT_EQ(after["bibliographyItems"].size(), 1u);
}

// Covers the two ways to delete, by batch and by single card, and which kinds offer which. The
// batch call reports how many cards it removed: two ids give 2.
TEST_F(BibleHttp, DeletingOneOrSeveralCards) {
    const std::string a = create("characters"), b = create("characters"), c = create("characters");
    EXPECT_EQ(alice.ok(Verb::post, "/api/v1/characters/delete", json{{"ids", {a, b}}})["deleted"], 2);
    alice.ok(Verb::delete_, "/api/v1/characters/" + c);
    EXPECT_TRUE(payload_project()["characters"].empty());
    // A period goes through the batch call; a source only on its own.
    const std::string p = create("periods");
    EXPECT_EQ(alice.ok(Verb::post, "/api/v1/periods/delete", json{{"ids", {p}}})["deleted"], 1);
    // This card is already gone, yet the answer is 405 and not 404, because periods have no single
    // delete at all.
    EXPECT_EQ(alice.send(Verb::delete_, "/api/v1/periods/" + p).status, 405);
    EXPECT_EQ(alice.send(Verb::post, "/api/v1/bibliography/delete", json{{"ids", json::array()}}).status, 405);
    // A second delete of the same card finds nothing, which also confirms that the first one took
    // effect.
    EXPECT_EQ(alice.send(Verb::delete_, "/api/v1/characters/" + c).status, 404);
}

// The target survives and the duplicate goes. The merged aliases are the target's own, then the
// duplicate's name, then the duplicate's aliases: Captain, Mara Venn, The Widow. The old name thus
// remains findable as an alias.
TEST_F(BibleHttp, MergeFoldsTheDuplicateIntoTheTarget) {
    const std::string target = create("characters"), duplicate = create("characters");
    alice.ok(Verb::patch, "/api/v1/characters/" + target, json{{"name", "Mara"}, {"aliases", {"Captain"}}});
    alice.ok(Verb::patch, "/api/v1/characters/" + duplicate, json{{"name", "Mara Venn"}, {"aliases", {"The Widow"}}});

    alice.ok(Verb::post, "/api/v1/characters/merge", json{{"targetId", target}, {"duplicateId", duplicate}});

    auto characters = payload_project()["characters"];
    ASSERT_EQ(characters.size(), 1u);
    EXPECT_EQ(json::parse(characters[0]["aliasesJson"].get<std::string>()),
              json::parse(R"(["Captain","Mara Venn","The Widow"])"));
    // Merging a card into itself would delete the very card that is meant to survive, so it is
    // refused as a bad request.
    EXPECT_EQ(alice.send(Verb::post, "/api/v1/characters/merge", json{{"targetId", target}, {"duplicateId", target}})
                      .status,
              400);
    // A character and a location do not merge.
    const std::string place = create("locations");
    // The route looks up both ids among characters, so the id of an existing location is simply
    // not found.
    EXPECT_EQ(alice.send(Verb::post, "/api/v1/characters/merge", json{{"targetId", target}, {"duplicateId", place}})
                      .status,
              404);
}

// Walks one piece of evidence through adding, adding again, marking as verified and removal, with
// the refusals for each step in between.
TEST_F(BibleHttp, EvidenceIsQuotedCheckedAndRemoved) {
    const std::string id = create("characters");
    const std::string base = "/api/v1/characters/" + id + "/evidence";
    // The spaces around the excerpt are deliberate. The next post sends the trimmed text and must
    // get the same id back, so the comparison has to work on trimmed text.
    auto added = alice.send(Verb::post, base, json{{"excerpt", "  She took the wheel. "}, {"documentId", chapter}});
    ASSERT_EQ(added.status, 201) << added.body;
    const std::string evidence = added.json()["evidenceId"];
    // The same passage again is the same evidence.
    EXPECT_EQ(
            alice.ok(Verb::post, base, json{{"excerpt", "She took the wheel."}, {"documentId", chapter}})["evidenceId"],
            evidence);

    json c = card("characters", id);
    // The evidence arrives as a string that itself holds JSON, so it needs a second parse. One
    // entry after two posts shows that the repeat added nothing.
    json list = json::parse(c["evidenceJson"].get<std::string>());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["excerpt"], "She took the wheel.");
    // The request carried just the document's id; the title and the source were filled in by the
    // server.
    EXPECT_EQ(list[0]["documentTitle"], "Chapter 2");
    EXPECT_EQ(list[0]["source"], "manual");
    // Compared as text, so the stored string must match the compact form that dump writes, without
    // spaces.
    EXPECT_EQ(c["sourceDocumentsJson"], json::array({chapter}).dump());

    alice.ok(Verb::patch, base + "/" + evidence, json{{"status", "verified"}});
    EXPECT_EQ(json::parse(card("characters", id)["evidenceJson"].get<std::string>())[0]["status"], "verified");
    // Three different refusals: a status outside the known ones is 400, an evidence id the card
    // does not have is 404, and an excerpt that is empty once trimmed is 400.
    EXPECT_EQ(alice.send(Verb::patch, base + "/" + evidence, json{{"status", "fine"}}).status, 400);
    EXPECT_EQ(alice.send(Verb::patch, base + "/nope", json{{"status", "verified"}}).status, 404);
    EXPECT_EQ(alice.send(Verb::post, base, json{{"excerpt", " "}}).status, 400);

    alice.ok(Verb::delete_, base + "/" + evidence);
    // Removing the last entry leaves an empty list in the string, not null or an empty string, so
    // a reader can still parse it.
    EXPECT_EQ(card("characters", id)["evidenceJson"], "[]");
    EXPECT_EQ(alice.send(Verb::delete_, base + "/" + evidence).status, 404);
}

// Asking for a profile twice must return the same document, and that document must lie in the
// folder set aside for the card's kind.
TEST_F(BibleHttp, ProfileDocumentIsMadeOnceInTheKindsSystemFolder) {
    // The folder's role is listed apart from the route and the collection because they can differ:
    // bibliography cards sit under bibliographyItems and their profiles go into the sources
    // folder.
    struct Case {
        const char* segment;
        const char* collection;
        const char* role;
    };
    for (const Case& c :
         {Case{"characters", "characters", "characters"}, Case{"locations", "locations", "locations"},
          Case{"charter", "charterItems", "charter"}, Case{"bibliography", "bibliographyItems", "sources"}}) {
        SCOPED_TRACE(c.segment);
        const std::string id = create(c.segment);
        auto first = alice.ok(Verb::post, std::string("/api/v1/") + c.segment + "/" + id + "/profile", json::object());
        auto again = alice.ok(Verb::post, std::string("/api/v1/") + c.segment + "/" + id + "/profile", json::object());
        EXPECT_EQ(first["profileDocument"], again["profileDocument"]);
        json folder = alice.find(project, "systemRole", c.role);
        EXPECT_EQ(first["profileDocument"]["parentId"], folder["id"]);
        // Looked up again through the project, so the document is shown to exist there and not
        // just in the reply.
        json doc = alice.find(project, "id", first["profileDocument"]["id"].get<std::string>());
        EXPECT_EQ(doc["title"], "Untitled");
        EXPECT_EQ(card(c.collection, id)["profileDocument"]["id"], first["profileDocument"]["id"]);
    }
    // The period has just been created, so the 404 is not about a missing card: this kind has no
    // profile documents.
    EXPECT_EQ(alice.send(Verb::post, "/api/v1/periods/" + create("periods") + "/profile", json::object()).status, 404);
}

// A reorder may name some of the cards. Those named come first in the given order and the rest
// follow: of a, b and c, asking for c, a gives c, a, b.
TEST_F(BibleHttp, ReorderPutsTheGivenCardsFirst) {
    const std::string a = create("periods"), b = create("periods"), c = create("periods");
    alice.ok(Verb::post, "/api/v1/cards/reorder", json{{"kind", "period"}, {"ids", {c, a}}});
    std::vector<std::string> order;
    // Kept in a variable for the same reason as in card(): the loop refers into it.
    const json record = payload_project();
    for (const auto& p : record["periods"]) order.push_back(p["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{c, a, b}));
    // An unknown kind is a bad request, while a known kind with ids that are not of that kind is
    // answered as not found.
    EXPECT_EQ(alice.send(Verb::post, "/api/v1/cards/reorder", json{{"kind", "rule"}, {"ids", {a}}}).status, 400);
    // The ids of another kind are not periods.
    EXPECT_EQ(alice.send(Verb::post, "/api/v1/cards/reorder", json{{"kind", "character"}, {"ids", {a}}}).status, 404);
}

TEST_F(BibleHttp, ASourceLinksToADocumentAndBackToTheProject) {
    const std::string s = create("bibliography");
    alice.ok(Verb::patch, "/api/v1/bibliography/" + s, json{{"documentId", chapter}});
    EXPECT_EQ(card("bibliographyItems", s)["documentId"], chapter);
    // An explicit null is a value here: it removes the link and leaves the source with the project
    // alone.
    alice.ok(Verb::patch, "/api/v1/bibliography/" + s, json{{"documentId", nullptr}});
    EXPECT_TRUE(card("bibliographyItems", s)["documentId"].is_null());
    EXPECT_EQ(card("bibliographyItems", s)["createdBy"], "user");
}

} // namespace
