// Find and replace across documents over real HTTP: the stored trees are
// searched and edited in place, every changed document keeps an automatic
// version first, a stale document fails the whole replace, and another
// account's documents are never touched.

#include "writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// Builds one text node of an editor tree. The marks key is set only when marks are given, so a
// plain node carries no null entry for them.
json text(const std::string& t, json marks = nullptr) {
    json node = {{"type", "text"}, {"text", t}};
    if (!marks.is_null()) node["marks"] = std::move(marks);
    return node;
}

// "Idra met **Idra's** sister[^note]." with a page break after it.
json marked_tree() {
    // The tree holds four matches of "idra" when case is ignored: the first text, the bold text,
    // the note's body and the last paragraph. Only the last one is written in lower case, which is
    // what the case-sensitive search relies on.
    json note = {{"type", "footnoteReference"}, {"attrs", {{"id", "f1"}, {"body", "Idra's note"}, {"label", "1"}}}};
    return {{"type", "doc"},
            {"content",
             {{{"type", "paragraph"},
               {"content",
                {text("Idra met "), text("Idra's", json::array({{{"type", "bold"}}})), text(" sister"), note,
                 text(".")}}},
              {{"type", "pageBreak"}, {"attrs", {{"kind", "page"}}}},
              {{"type", "paragraph"}, {"content", {text("idra again.")}}}}}};
}

// One TwoWriters serves the whole suite, so whatever a test stores is still there for the next
// one. Tests stay apart by making their own project and asking only for ids they created
// themselves.
class FindReplaceHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = new TwoWriters(); }
    static void TearDownTestSuite() { delete shared; }
    static TwoWriters* shared;
};
TwoWriters* FindReplaceHttp::shared = nullptr;

// Saves without sending a version, so the write goes through whatever the document's current state
// is, and returns the new updatedAt for callers that need a version to compare. The tree and the
// plain text go in separately; keeping them in step is up to the caller.
std::string save_tree(const Writer& w, const std::string& id, const json& tree, const std::string& plain) {
    return w.ok(Verb::put, "/api/v1/documents/" + id + "/content",
                json{{"contentJson", tree}, {"contentText", plain}})["updatedAt"];
}

// The plain text saved for the first document holds three matches and leaves out the note, while
// the search must report four. That difference shows that the tree is searched and not the stored
// text.
TEST_F(FindReplaceHttp, FindsInTheStoredTreesWithPreviewsAndTheCaseOption) {
    const auto a = shared->as_alice();
    const auto project = a.project("Find");
    const auto one = a.node(project, "One");
    const auto two = a.node(project, "Two");
    save_tree(a, one, marked_tree(), "Idra met Idra's sister.\n\nidra again.");
    save_tree(a, two,
              json{{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", {text("Nothing here.")}}}}}},
              "Nothing here.");

    // Both documents are asked for but one result comes back: a document without a match is left
    // out, not listed with a total of 0.
    auto found = a.ok(Verb::post, "/api/v1/documents/find",
                      json{{"projectId", project}, {"documentIds", {one, two}}, {"query", "idra"}});
    ASSERT_EQ(found["results"].size(), 1u);
    const auto& result = found["results"][0];
    EXPECT_EQ(result["documentId"], one);
    EXPECT_EQ(result["total"], 4);
    // Ordinals count from 0, so the second match has ordinal 1. Its preview runs across node
    // borders: the text before it comes from the plain node, the match from the bold one, and "'s
    // sister." steps over the footnote reference without a trace.
    EXPECT_EQ(result["occurrences"][1]["ordinal"], 1);
    EXPECT_EQ(result["occurrences"][1]["previewBefore"], "Idra met ");
    EXPECT_EQ(result["occurrences"][1]["previewMatch"], "Idra");
    EXPECT_EQ(result["occurrences"][1]["previewAfter"], "'s sister.");
    // The footnote's body is searched where its reference stands, after "Idra's".
    EXPECT_EQ(result["occurrences"][2]["previewBefore"], "");
    // A preview inside a note stays within the note's body: nothing comes before the match and "'s
    // note" ends it, with no text from the paragraph around the reference.
    EXPECT_EQ(result["occurrences"][2]["previewAfter"], "'s note");
    auto sensitive =
            a.ok(Verb::post, "/api/v1/documents/find",
                 json{{"projectId", project}, {"documentIds", {one}}, {"query", "idra"}, {"caseSensitive", true}});
    // Of the four matches only "idra again." has the lower-case spelling.
    EXPECT_EQ(sensitive["results"][0]["total"], 1);

    // Wrongly typed values must be refused, not converted: a number as the query, and the word
    // "yes" where a boolean belongs.
    for (const auto& bad :
         {json{{"projectId", project}, {"documentIds", {one}}, {"query", 3}},
          json{{"projectId", project}, {"documentIds", {one}}, {"query", "x"}, {"caseSensitive", "yes"}}}) {
        EXPECT_EQ(a.send(Verb::post, "/api/v1/documents/find", bad).status, 400) << bad.dump();
    }
}

// A long list is searched by several threads: the results still come in the
// order asked, each with its own document's matches.
TEST_F(FindReplaceHttp, ALongListOfDocumentsAnswersInTheOrderAsked) {
    const auto a = shared->as_alice();
    const auto project = a.project("Long");
    std::vector<std::string> ids;
    // The number of matches follows i % 4, so 75 of the 300 documents have none and 225 results
    // are due. The number written after each "tide" ties a match to its document: i = 5 gives
    // "tide 5 end", i = 7 gives "tide 7 tide 7 tide 7 end".
    for (int i = 0; i < 300; ++i) {
        const auto id = a.node(project, "Chapter " + std::to_string(i));
        std::string words;
        for (int k = 0; k < i % 4; ++k) words += "tide " + std::to_string(i) + " ";
        words += "end";
        save_tree(a, id, json{{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", {text(words)}}}}}},
                  words);
        ids.push_back(id);
    }
    // Asking in the reverse of creation order keeps a reply sorted by creation from passing by
    // luck.
    std::vector<std::string> asked(ids.rbegin(), ids.rend());
    auto found = a.ok(Verb::post, "/api/v1/documents/find",
                      json{{"projectId", project}, {"documentIds", asked}, {"query", "TIDE"}});
    std::vector<std::string> expected_order;
    for (const auto& id : asked) {
        // The position in ids is the number the document was made with, which gives back its
        // expected match count.
        const int i = static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
        if (i % 4 != 0) expected_order.push_back(id);
    }
    // Stops the test on a wrong count, since the loop below indexes the results by expected
    // position.
    ASSERT_EQ(found["results"].size(), expected_order.size());
    for (std::size_t r = 0; r < expected_order.size(); ++r) {
        const auto& result = found["results"][r];
        const int i = static_cast<int>(std::find(ids.begin(), ids.end(), expected_order[r]) - ids.begin());
        EXPECT_EQ(result["documentId"], expected_order[r]);
        EXPECT_EQ(result["total"], i % 4);
        // Calling rfind with position 0 tests for a prefix. The closing space matters: " 5 "
        // cannot match the text of document 57, so a match handed to the wrong document is caught.
        EXPECT_EQ(result["occurrences"][0]["previewAfter"].get<std::string>().rfind(" " + std::to_string(i) + " ", 0),
                  0u);
    }
}

TEST_F(FindReplaceHttp, ReplaceKeepsMarksFootnotesAndPageBreaksAndAVersionOfEachDocument) {
    const auto a = shared->as_alice();
    const auto project = a.project("Replace");
    const auto doc = a.node(project, "Chapter");
    save_tree(a, doc, marked_tree(), "Idra met Idra's sister.\n\nidra again.");

    // No case option is sent, so "Idra" also matches "idra again.", and the replacement goes in
    // exactly as given: that sentence then starts with a capital.
    auto reply = a.ok(Verb::post, "/api/v1/documents/replace",
                      json{{"projectId", project}, {"documentIds", {doc}}, {"query", "Idra"}, {"replacement", "Ida"}});
    EXPECT_EQ(reply["replacedMatches"], 4);
    ASSERT_EQ(reply["updatedDocuments"].size(), 1u);
    const auto& updated = reply["updatedDocuments"][0];
    // The reply carries the tree as a JSON string, so it has to be parsed before its nodes can be
    // reached.
    auto tree = json::parse(updated["contentJson"].get<std::string>());
    // The nodes are checked at the positions marked_tree gave them, 1 for the bold text and 3 for
    // the footnote, so a replace that merged or split nodes would fail here too.
    const auto& first = tree["content"][0]["content"];
    EXPECT_EQ(first[0]["text"], "Ida met ");
    EXPECT_EQ(first[1]["text"], "Ida's");
    EXPECT_EQ(first[1]["marks"][0]["type"], "bold");
    EXPECT_EQ(first[3]["type"], "footnoteReference");
    EXPECT_EQ(first[3]["attrs"]["body"], "Ida's note");
    EXPECT_EQ(tree["content"][1]["type"], "pageBreak");
    // This text is derived from the edited tree, not patched from what was saved. The page break
    // counts as an empty block, hence four line breaks in a row, and the note is appended under
    // "Footnotes:" with its label.
    EXPECT_EQ(updated["contentText"], "Ida met Ida's sister.\n\n\n\nIda again.\n\nFootnotes:\n\n[1] Ida's note");

    // The stored body is the reply's; the text from before is an automatic version.
    auto body = a.ok(Verb::post, "/api/v1/documents/content", json{{"projectId", project}, {"documentIds", {doc}}});
    EXPECT_EQ(body["documents"][0]["contentText"], updated["contentText"]);
    EXPECT_EQ(body["documents"][0]["updatedAt"], updated["updatedAt"]);
    auto versions = a.ok(Verb::get, "/api/v1/documents/" + doc + "/versions-list");
    ASSERT_GE(versions["versions"].size(), 1u);
    EXPECT_EQ(versions["versions"][0]["kind"], "auto");
    // The list gives the version's id, and its text is fetched separately. It is the text exactly
    // as first saved, without the footnote section that the replace added.
    auto before = a.ok(Verb::get, "/api/v1/document-versions/" + versions["versions"][0]["id"].get<std::string>());
    EXPECT_EQ(before["version"]["contentText"], "Idra met Idra's sister.\n\nidra again.");
    EXPECT_EQ(a.find(project, "id", doc)["preview"].get<std::string>().rfind("Ida met", 0), 0u);
}

TEST_F(FindReplaceHttp, AStaleDocumentFailsTheWholeReplace) {
    const auto a = shared->as_alice();
    const auto project = a.project("Stale");
    const auto one = a.node(project, "One");
    const auto two = a.node(project, "Two");
    // Makes a tree of one paragraph, enough for a test that looks only at versions and plain text.
    const auto plain = [](const std::string& t) {
        return json{{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", {text(t)}}}}}};
    };
    const auto at_one = save_tree(a, one, plain("Idra one."), "Idra one.");
    const auto searched_two = save_tree(a, two, plain("Idra two."), "Idra two.");
    // This save moves the second document past searched_two. The new updatedAt is dropped on
    // purpose, so the replace below still sends the old one.
    save_tree(a, two, plain("Idra two, edited."), "Idra two, edited.");

    // The expected versions form an object from document id to updatedAt. The first document's
    // entry is current and it stands first in the list, so a replace that wrote documents one by
    // one before checking them all would already have changed it.
    auto reply = a.send(Verb::post, "/api/v1/documents/replace",
                        json{{"projectId", project},
                             {"documentIds", {one, two}},
                             {"query", "Idra"},
                             {"replacement", "Ida"},
                             {"expectedUpdatedAt", {{one, at_one}, {two, searched_two}}}});
    EXPECT_EQ(reply.status, 409) << reply.body;
    auto body =
            a.ok(Verb::post, "/api/v1/documents/content", json{{"projectId", project}, {"documentIds", {one, two}}});
    // Had the replace been applied in part, this would read "Ida one.".
    EXPECT_EQ(body["documents"][0]["contentText"], "Idra one.");
    EXPECT_EQ(body["documents"][1]["contentText"], "Idra two, edited.");
}

// Covers both ways of reaching a foreign document: through its own project, and as a foreign id
// under a project the caller does own.
TEST_F(FindReplaceHttp, AnotherAccountsDocumentsAreNeverFoundNorChanged) {
    const auto a = shared->as_alice();
    const auto b = shared->as_bob();
    const auto mine = a.project("Mine");
    const auto doc = a.node(mine, "Secret");
    save_tree(a, doc, json{{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", {text("Idra hides.")}}}}}},
              "Idra hides.");
    const auto theirs = b.project("Theirs");

    // Alice's project through Bob: not found. Alice's document under Bob's project: skipped.
    EXPECT_EQ(b.send(Verb::post, "/api/v1/documents/replace",
                     json{{"projectId", mine}, {"documentIds", {doc}}, {"query", "Idra"}, {"replacement", "X"}})
                      .status,
              404);
    EXPECT_EQ(b.send(Verb::post, "/api/v1/documents/find",
                     json{{"projectId", mine}, {"documentIds", {doc}}, {"query", "Idra"}})
                      .status,
              404);
    // Bob's project is valid, so the request succeeds. The foreign id is passed over without an
    // error, and the zero count with an empty list is all that shows it.
    auto reply = b.ok(Verb::post, "/api/v1/documents/replace",
                      json{{"projectId", theirs}, {"documentIds", {doc}}, {"query", "Idra"}, {"replacement", "X"}});
    EXPECT_EQ(reply["replacedMatches"], 0);
    EXPECT_TRUE(reply["updatedDocuments"].empty());
    // Read back as Alice, because the replies to Bob alone would not prove that the stored text is
    // untouched.
    auto body = a.ok(Verb::post, "/api/v1/documents/content", json{{"projectId", mine}, {"documentIds", {doc}}});
    EXPECT_EQ(body["documents"][0]["contentText"], "Idra hides.");
}

} // namespace
