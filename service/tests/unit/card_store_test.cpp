// The story bible's SQLite store: merging cards (and that a merge failing
// half-way changes nothing), evidence, and the calls a scan makes.

#include "bible/sqlite_card_store.hpp"
#include "store/pool.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "store_errors.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using namespace penwold;
using namespace penwold::bible;
using nlohmann::json;

namespace {

// Both stores work on one database through the same pool, so cards can point at the project and
// chapter that the workspace store creates in SetUp. Each test starts with a fresh folder, one
// project owned by alice and one chapter in it.
class CardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool = std::make_shared<store::Pool>((dir.path() / "db.sqlite3").string(), 2);
        auto migrations = store::workspace_migrations();
        // The bible's migrations go after the workspace's, and the joined list is applied in a
        // single call before either store is built.
        for (auto& m : bible_migrations()) migrations.push_back(std::move(m));
        pool->acquire()->migrate(migrations);
        workspace =
                std::make_unique<store::SqliteWorkspaceStore>(pool, [] { return std::chrono::system_clock::now(); });
        cards = std::make_unique<SqliteCardStore>(pool, [] { return std::chrono::system_clock::now(); });
        project = workspace->create_project({"alice", "Salt", "fiction", "A brief."});
        chapter = workspace->create_node("alice", project, {std::nullopt, "document", "Chapter 2"}).id;
    }

    // Reads the collection afresh on each call, so a check made after a change sees what was
    // stored and not an earlier copy.
    json list(const char* collection) { return cards->collections("alice", project)[collection]; }

    // Returns null when no card has the id, which the tests use to tell a deleted card from a
    // surviving one.
    json card(const char* collection, const std::string& id) {
        for (const auto& c : list(collection))
            if (c["id"] == id) return c;
        return nullptr;
    }

    // Aliases and evidence are passed as JSON text, the form in which the card's columns hold
    // them. "[]" stands for none.
    std::string character(const std::string& name, const std::string& aliases, const std::string& evidence) {
        return cards->create("alice", project, CardType::character,
                             {{"name", name}, {"aliases_json", aliases}, {"evidence_json", evidence}});
    }

    TempDir dir;
    std::shared_ptr<store::Pool> pool;
    std::unique_ptr<store::SqliteWorkspaceStore> workspace;
    std::unique_ptr<SqliteCardStore> cards;
    std::string project;
    std::string chapter;
};

// The two cards overlap on purpose: an alias differing only in case, one evidence entry with the
// same id, and fields that only the duplicate fills in. The merge must join the lists without
// repeats and keep what the target already has.
TEST_F(CardStoreTest, MergeKeepsAliasesEvidenceAndSourcesAndDeletesTheDuplicate) {
    const std::string target = character("Mara", R"(["Captain"])", R"([{"id":"e1","excerpt":"Mara stood."}])");
    const std::string duplicate = cards->create(
            "alice", project, CardType::character,
            {{"name", "Mara Venn"},
             {"aliases_json", R"(["captain","The Widow"])"},
             {"evidence_json",
              R"([{"id":"e1","excerpt":"Mara stood."},{"id":"e2","excerpt":"Venn laughed."},"old note"])"},
             {"source_documents_json", R"(["d2"])"},
             {"summary", "Harbour pilot."},
             {"role", "protagonist"}});

    cards->merge("alice", CardType::character, target, duplicate);

    EXPECT_TRUE(card("characters", duplicate).is_null());
    json merged = card("characters", target);
    // The target's alias stays first, then the duplicate's own name is added, then its aliases.
    // "captain" is dropped because it matches "Captain" when case is ignored, which leaves three.
    EXPECT_EQ(json::parse(merged["aliasesJson"].get<std::string>()),
              json::parse(R"(["Captain","Mara Venn","The Widow"])"));
    json evidence = json::parse(merged["evidenceJson"].get<std::string>());
    // Two entries share the id e1 and count once; e2 and the plain string "old note" are added,
    // making 1 + 2 = 3. Fatal, because the lines below index up to 2.
    ASSERT_EQ(evidence.size(), 3u);
    EXPECT_EQ(evidence[1]["id"], "e2");
    EXPECT_EQ(evidence[2], "old note");
    EXPECT_EQ(merged["sourceDocumentsJson"], R"(["d2"])");
    // Fields the target left empty or unknown come from the duplicate.
    EXPECT_EQ(merged["summary"], "Harbour pilot.");
    EXPECT_EQ(merged["role"], "protagonist");
    // The target's name wins, and the duplicate's survives only as an alias.
    EXPECT_EQ(merged["name"], "Mara");
}

// The trigger makes SQLite abort the DELETE after the target has been updated. It belongs to the
// database schema, so it applies whichever pooled connection the merge uses. Only a transaction
// around both steps can then restore the target.
TEST_F(CardStoreTest, AMergeThatFailsHalfWayLeavesBothCardsAsTheyWere) {
    const std::string target = character("Mara", "[]", "[]");
    const std::string duplicate = character("Venn", R"(["V"])", R"([{"id":"e9","excerpt":"x"}])");
    const json before_target = card("characters", target);
    const json before_duplicate = card("characters", duplicate);
    // The target is written first; deleting the duplicate then fails.
    pool->acquire()->exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON characters"
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_ANY_THROW(cards->merge("alice", CardType::character, target, duplicate));

    // Compares the whole cards, so a leftover change in any listed field would show.
    EXPECT_EQ(card("characters", target), before_target);
    EXPECT_EQ(card("characters", duplicate), before_duplicate);
}

// The two outcomes differ: merging a card with itself or with alice's card from another project is
// refused, while bob's card is reported as not found, as if it did not exist for alice.
TEST_F(CardStoreTest, MergeRefusesTheSameCardAnotherProjectAndAnotherOwner) {
    const std::string mara = character("Mara", "[]", "[]");
    const std::string other_project = workspace->create_project({"alice", "Other", "fiction", ""});
    const std::string elsewhere = cards->create("alice", other_project, CardType::character);
    const std::string bobs_project = workspace->create_project({"bob", "Bob's", "fiction", ""});
    const std::string bobs = cards->create("bob", bobs_project, CardType::character);

    EXPECT_REFUSED(cards->merge("alice", CardType::character, mara, mara));
    EXPECT_REFUSED(cards->merge("alice", CardType::character, mara, elsewhere));
    EXPECT_NOT_FOUND(cards->merge("alice", CardType::character, mara, bobs));
    EXPECT_FALSE(card("characters", mara).is_null());
}

// Alice's own card is first in the list, so deleting one by one without undoing would already have
// removed it before bob's card is reached.
TEST_F(CardStoreTest, ABatchDeleteNamingSomeoneElsesCardDeletesNothing) {
    const std::string mara = character("Mara", "[]", "[]");
    const std::string bobs_project = workspace->create_project({"bob", "Bob's", "fiction", ""});
    const std::string bobs = cards->create("bob", bobs_project, CardType::character);

    EXPECT_NOT_FOUND(cards->remove("alice", CardType::character, {mara, bobs}));
    EXPECT_FALSE(card("characters", mara).is_null());
}

// Evidence comes in two forms, objects with an id and older plain strings. A string is addressed
// as "legacy:" plus its text, and setting its status rewrites it as an object that keeps that id.
TEST_F(CardStoreTest, VerifyingEvidenceRecordsTheDocumentVersionAndALegacyPassageBecomesAnEntry) {
    const std::string mara = character(
            "Mara", "[]",
            json::array({json{{"id", "e1"}, {"excerpt", "Mara stood."}, {"documentId", chapter}}, "old note"}).dump());

    cards->set_evidence_status("alice", CardType::character, mara, "e1", "verified");
    cards->set_evidence_status("alice", CardType::character, mara, "legacy:old note", "missing");

    json evidence = json::parse(card("characters", mara)["evidenceJson"].get<std::string>());
    EXPECT_EQ(evidence[0]["status"], "verified");
    EXPECT_TRUE(evidence[0]["verifiedAt"].is_string());
    // Stores the chapter's own update time beside the check, which ties the verdict to the version
    // of the text it was made against.
    EXPECT_EQ(evidence[0]["documentUpdatedAt"], workspace->document_pulse("alice", chapter).updated_at);
    EXPECT_EQ(evidence[1]["id"], "legacy:old note");
    EXPECT_EQ(evidence[1]["status"], "missing");
    // An id that matches no entry is an error and not a silent no-op.
    EXPECT_NOT_FOUND(cards->set_evidence_status("alice", CardType::character, mara, "nope", "verified"));

    cards->remove_evidence("alice", CardType::character, mara, "e1");
    // Of the two entries, the former plain string is left.
    EXPECT_EQ(json::parse(card("characters", mara)["evidenceJson"].get<std::string>()).size(), 1u);
}

// The name is looked up among names and aliases before a card is created, so repeated scans add to
// one card. The returned id tells which happened: `found` must equal the existing card's id.
TEST_F(CardStoreTest, RecordingByNameUpdatesTheCardFoundByNameOrAliasElseCreatesOne) {
    const std::string mara = character("Mara", R"(["The Captain"])", "[]");

    // "  the captain " matches the alias "The Captain" once trimmed and with case ignored.
    const std::string found = cards->record_card("alice", project, CardType::character, "  the captain ",
                                                 FoundEvidence{"She took the wheel.", chapter}, chapter);
    // The same passage twice is kept once.
    cards->record_card("alice", project, CardType::character, "MARA", FoundEvidence{"She took the  wheel.", chapter},
                       chapter);
    // A card can be recorded without any evidence.
    const std::string created =
            cards->record_card("alice", project, CardType::location, "Saltmarsh", std::nullopt, chapter);

    EXPECT_EQ(found, mara);
    json c = card("characters", mara);
    json evidence = json::parse(c["evidenceJson"].get<std::string>());
    // The second excerpt differs from the first only by a doubled space, so spacing is ignored
    // when passages are compared.
    ASSERT_EQ(evidence.size(), 1u);
    EXPECT_EQ(evidence[0]["documentId"], chapter);
    EXPECT_EQ(evidence[0]["documentTitle"], "Chapter 2");
    // New evidence waits for a check and does not count as verified.
    EXPECT_EQ(evidence[0]["status"], "needs_check");
    // The chapter is listed once, although two calls named it.
    EXPECT_EQ(c["sourceDocumentsJson"], json::array({chapter}).dump());
    EXPECT_EQ(card("locations", created)["name"], "Saltmarsh");
}

// Proposing the same rule again returns the first id and adds no row, so a repeated scan cannot
// fill the list with copies. The rule stays "open", and its document is returned as an object with
// the title looked up.
TEST_F(CardStoreTest, ProposedRulesAreOpenAndNotProposedTwice) {
    ProposedRule rule{"Close third", "Stay in Mara's head.", "narrative_mode", "Chapters 1-3", chapter};
    const std::string first = cards->propose_rule("alice", project, rule);
    const std::string again = cards->propose_rule("alice", project, rule);

    EXPECT_EQ(first, again);
    json rules = list("charterItems");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]["state"], "open");
    EXPECT_EQ(rules[0]["category"], "narrative_mode");
    EXPECT_EQ(rules[0]["document"]["title"], "Chapter 2");
}

} // namespace
