// Scans through the real service against the fake provider: the reading in
// pieces with structured output in each provider's way, the evidence check,
// the cards and intake it leaves, the kept reading and the scan state, an
// invalid reading; the read estimate, the advanced-reading status, and the
// notes' routes with their ownership checks.

#include "fake_provider.hpp"
#include "http_client.hpp"
#include "service_process.hpp"
#include "writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace penwold::testing {
namespace {

using nlohmann::json;

// Travels in the `config` of the chat request as the writer's key. The advanced reading uses
// another key, set in the service's environment.
const std::string kKey = "sk-scan-test-4c3b2a";

// Two paragraphs over the 1000-byte piece size, so the chapter is read in
// two requests; the lock's name is split over a line in the text.
std::string chapter() {
    // The first paragraph is 65 + 12 × 68 = 881 bytes and the second 85 + 6 × 51 = 391. Either
    // fits in 1000 bytes, but together with the break they make 1274, so the cut falls between
    // them. Changing the sentences or the counts can move that cut and break the tests that expect
    // two reading requests.
    std::string first = "Idra hooked the pole into the ring of the first lamp and pulled. ";
    for (int i = 0; i < 12; ++i) first += "The wick caught slowly, as it did every winter evening in the town. ";
    std::string second = "Down at the Vell\nlock the water stood black. The lamplighter counted the lamps left. ";
    for (int i = 0; i < 6; ++i) second += "Nobody in the town had ever counted them with her. ";
    return first + "\n\n" + second;
}

// Arguments left out become empty arrays and not missing keys, because a reading without one of
// its eleven properties is refused.
json reading(json characters, json locations = json::array(), json evidence = json::array(),
             json checks = json::array()) {
    return {{"contentKind", "fiction"},
            {"synopsis", "Idra lights the lamps of Vell."},
            {"period", ""},
            {"thematicArea", ""},
            {"coreTheme", ""},
            {"evidence", evidence},
            {"characters", characters},
            {"locations", locations},
            {"periods", json::array()},
            {"charterProposals", json::array()},
            {"checklistItems", checks}};
}

// The summary is built from the name, so two cards for the same person arrive with different
// summaries.
json card(const std::string& name, json quotes, json aliases = json::array()) {
    return {{"name", name}, {"aliases", aliases}, {"summary", name + " of the town."}, {"quotes", quotes}};
}

// A place has no `aliases`, unlike a character card.
json place(const std::string& name, json quotes) {
    return {{"name", name}, {"summary", "A lock."}, {"quotes", quotes}};
}

// The two pieces' readings: Idra with one real and one invented quote, then
// Idra again under another name and the lock quoted with a plain space.
std::vector<json> chapter_readings() {
    // The order is that of the pieces: a quote is looked for in the text, so each reading has to
    // go with the paragraph it quotes. A braced string such as `{"Idra"}` becomes a one-element
    // JSON array here.
    return {reading(json::array({card("Idra", {"Idra hooked the pole into the ring", "Idra sang to the river"})}),
                    json::array(), json::array({"The wick caught slowly"}),
                    json::array({{{"title", "Check the season"}, {"description", ""}, {"category", "continuity"}}})),
            reading(json::array({card("The lamplighter", {"The lamplighter counted the lamps left."}, {"Idra"})}),
                    json::array({place("Vell lock", {"Down at the Vell lock the water stood black."})}))};
}

// A scripted reply carrying a structured reading the way the provider's
// format delivers it: text for OpenAI-style and Gemini, a forced tool call
// for Anthropic.
json structured(const std::string& provider, const json& answer) {
    // The arguments go in as the serialised reading, a string inside a list, not as a nested
    // object.
    if (provider == "anthropic")
        return {{"tools",
                 json::array({{{"id", "toolu_1"}, {"name", "scan_reading"}, {"arguments", {answer.dump()}}}})}};
    // Cut in half, so neither entry is complete JSON alone and the reading can be parsed only
    // after the two are joined. The readings here are ASCII, so the cut cannot split a character.
    const std::string text = answer.dump();
    return {{"text", {text.substr(0, text.size() / 2), text.substr(text.size() / 2)}}};
}

json reply_text(const std::string& text) {
    return {{"text", {text}}};
}

using Settings = std::map<std::string, std::string>;

// The order of the members matters. They are built from top to bottom: the settings lambda reads
// `extra_` and `fake`, so both come before `writers`, and the two `Writer` members are taken from
// `writers`. They are destroyed in reverse, so the fake provider outlives the writers' service.
struct Harness {
    explicit Harness(Settings extra = {}) : extra_(std::move(extra)) {}
    Settings extra_;
    FakeProvider fake;
    // Captures `this`, so a `Harness` has to stay where it was built; the tests keep it as a local
    // and pass it by reference.
    TwoWriters writers{[this](ServiceProcess::Options& o) {
        o.env["PENWOLD_SERVICE_AI_OPENAI_BASE_URL"] = fake.base() + "/v1";
        // No version in this base, unlike the other two: the service adds `/v1/messages` itself,
        // as the advanced reading test checks.
        o.env["PENWOLD_SERVICE_AI_ANTHROPIC_BASE_URL"] = fake.base();
        o.env["PENWOLD_SERVICE_AI_GEMINI_BASE_URL"] = fake.base() + "/v1beta";
        // Small enough that `chapter()`, at 1274 bytes, needs two pieces.
        o.env["PENWOLD_SERVICE_AI_SCAN_PIECE_BYTES"] = "1000";
        // Applied last, so a test's own setting wins over the ones above.
        for (const auto& [k, v] : extra_) o.env[k] = v;
    }};
    Writer alice = writers.as_alice();
    Writer bob = writers.as_bob();
};

// The rich content is an empty document and the words are only in `contentText`, so what a scan or
// an estimate finds comes from the plain text.
void save_text(const Writer& w, const std::string& id, const std::string& text) {
    w.ok(Verb::put, "/api/v1/documents/" + id + "/content",
         json{{"contentJson", {{"type", "doc"}, {"content", json::array()}}}, {"contentText", text}});
}

// The document is named twice, as the turn's own document and inside `scan`. The `scan` object is
// what makes this a scan: with it erased, the same body is an ordinary question, which is how the
// advanced reading test uses it.
json scan_turn(const std::string& project, const std::string& document, const std::string& provider,
               const std::string& model) {
    return {{"messages",
             json::array({{{"id", "u1"},
                           {"role", "user"},
                           {"parts", json::array({{{"type", "text"}, {"text", "Scanning this document..."}}})}}})},
            {"projectId", project},
            {"documentId", document},
            {"threadId", nullptr},
            {"selectedText", nullptr},
            {"config", {{"provider", provider}, {"apiKey", kKey}, {"model", model}, {"reasoningEffort", "default"}}},
            {"language", "auto"},
            {"contextLevel", "low"},
            {"scan",
             {{"documentId", document},
              {"prompt", "Scan this document. Reply in the language of the text. Use at most 110 words."}}}};
}

std::vector<json> run_scan(const Harness& h, const json& body) {
    auto reply = h.alice.send(Verb::post, "/api/v1/penwold/basic-chat", body);
    // A scan that fails on the model's answer still has status 200, because its error comes as a
    // chunk in the stream. Callers therefore have to look for an `error` chunk. `EXPECT` is used
    // because a fatal `ASSERT` cannot stand in a function that returns a value.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return chunks_of(reply.body);
}

// Gives the first chunk of that type, or null. The pointer leads into `chunks`, so the vector has
// to outlive it. The object check is needed because the stream ends with the plain string
// `[DONE]`, which has no `type`.
const json* chunk(const std::vector<json>& chunks, const std::string& type) {
    for (const auto& c : chunks)
        if (c.is_object() && c["type"] == type) return &c;
    return nullptr;
}

json project_payload(const Writer& w, const std::string& project) {
    return w.ok(Verb::get, "/api/v1/workspace?projectId=" + project)["projects"][0];
}

// Gives JSON null when no entry has the name, so callers check `is_null()` before they read a
// field.
json named(const json& list, const std::string& name) {
    for (const auto& c : list)
        if (c["name"] == name) return c;
    return nullptr;
}

// Fields such as `evidenceJson` hold JSON as a string inside the payload, so they need a second
// parse.
json parsed(const json& card, const char* field) {
    return json::parse(card[field].get<std::string>());
}

struct WireCase {
    const char* provider;
    const char* model;
};

class ScanWire : public ::testing::TestWithParam<WireCase> {};

// The chapter read in two pieces: each request asks for the reading in the
// provider's own structured form; the cards hold only the quotes found in
// the text (the invented one dropped, the one with other white space kept
// as the text has it); Idra under another name is one card; the intake's
// evidence stands at the right position; the document is `fresh`.
TEST_P(ScanWire, ScanFillsTheBibleWithCheckedEvidence) {
    const auto wc = GetParam();
    Harness h;
    const std::string project = h.alice.project("Vell");
    const std::string doc = h.alice.node(project, "Chapter One");
    const std::string text = chapter();
    save_text(h.alice, doc, text);
    const auto readings = chapter_readings();
    // Replies are scripted in the order the requests are expected: one reading for each piece,
    // then the text the writer sees. One request more or fewer would pair a reading with the wrong
    // piece.
    h.fake.script(json::array({structured(wc.provider, readings[0]), structured(wc.provider, readings[1]),
                               reply_text("I added Idra and the Vell lock. Shall we go on?")}));
    const auto chunks = run_scan(h, scan_turn(project, doc, wc.provider, wc.model));
    ASSERT_EQ(chunk(chunks, "error"), nullptr) << (chunk(chunks, "error") ? chunk(chunks, "error")->dump() : "");
    ASSERT_NE(chunk(chunks, "finish"), nullptr);

    const auto requests = h.fake.requests();
    // Fatal, because the checks below index the requests.
    ASSERT_EQ(requests.size(), 3u);
    // Only the two reading requests carry a schema; the third asks for plain text.
    for (int i = 0; i < 2; ++i) {
        const json& body = requests[i]["body"];
        if (std::string(wc.provider) == "anthropic") {
            // Naming the tool forces the call, so the model cannot answer in free text instead.
            EXPECT_EQ(body["tool_choice"], (json{{"type", "tool"}, {"name", "scan_reading"}}));
            // Eleven is the number of top-level properties, the same ones `reading()` fills in.
            EXPECT_EQ(body["tools"][0]["input_schema"]["required"].size(), 11u);
        } else if (std::string(wc.provider) == "gemini") {
            EXPECT_EQ(body["generationConfig"]["responseMimeType"], "application/json");
            // The strict key that the OpenAI-style form relies on is left out of the schema sent
            // to Gemini.
            EXPECT_FALSE(body["generationConfig"]["responseSchema"].contains("additionalProperties"));
        } else {
            EXPECT_EQ(body["response_format"]["type"], "json_schema");
            EXPECT_EQ(body["response_format"]["json_schema"]["strict"], true);
        }
    }
    // The second piece begins where the first ended: the lock's paragraph.
    EXPECT_NE(requests[1]["body"].dump().find("Down at the Vell"), std::string::npos);
    // Pieces do not overlap, and the second request does not carry the first piece's text or
    // quotes along.
    EXPECT_EQ(requests[1]["body"].dump().find("Idra hooked"), std::string::npos);
    // The reply is asked with what the scan saved.
    EXPECT_NE(requests[2]["body"].dump().find("New cards: Idra"), std::string::npos);

    const json p = project_payload(h.alice, project);
    // The second reading calls her "The lamplighter" with the alias `Idra`, and that alias folds
    // her into the first card.
    ASSERT_EQ(p["characters"].size(), 1u);
    const json idra = named(p["characters"], "Idra");
    ASSERT_FALSE(idra.is_null());
    std::vector<std::string> excerpts;
    for (const auto& e : parsed(idra, "evidenceJson")) {
        excerpts.push_back(e["excerpt"]);
        EXPECT_EQ(e["documentId"], doc);
    }
    // One excerpt from each piece, in reading order. "Idra sang to the river" is not in the
    // chapter and has left no trace.
    EXPECT_EQ(excerpts, (std::vector<std::string>{"Idra hooked the pole into the ring",
                                                  "The lamplighter counted the lamps left."}));
    // Both pieces fed this card, yet the document is listed once.
    EXPECT_EQ(parsed(idra, "sourceDocumentsJson"), json::array({doc}));
    const json lock = named(p["locations"], "Vell lock");
    ASSERT_FALSE(lock.is_null());
    // The model quoted "Vell lock" with a space; the stored excerpt has the newline, because it is
    // cut from the text and not copied from the answer.
    EXPECT_EQ(parsed(lock, "evidenceJson")[0]["excerpt"], "Down at the Vell\nlock the water stood black.");

    // The final `json()` keeps both returns of one type, which a lambda without a declared return
    // type needs.
    const json node = [&] {
        for (const auto& d : p["documents"])
            if (d["id"] == doc) return d;
        return json();
    }();
    EXPECT_EQ(node["scanState"], "fresh");
    ASSERT_EQ(node["intakes"].size(), 1u);
    const json intake = node["intakes"][0];
    EXPECT_EQ(intake["contentKind"], "fiction");
    const json evidence = json::parse(intake["evidenceJson"].get<std::string>());
    ASSERT_EQ(evidence.size(), 1u);
    const std::size_t from = evidence[0]["from"], to = evidence[0]["to"];
    // Half-open byte offsets into the whole chapter. The phrase is 22 bytes long and first occurs
    // right after the 65-byte opening sentence, so the range is 65 to 87. The sentence is repeated
    // twelve times, and the first occurrence is the one kept.
    EXPECT_EQ(text.substr(from, to - from), "The wick caught slowly");
    EXPECT_EQ(from, text.find("The wick caught slowly"));
    const json fiction = json::parse(intake["fictionJson"].get<std::string>());
    // Only the merged card's name; the other name does not appear as a second character.
    EXPECT_EQ(fiction["characters"], json::array({"Idra"}));
    ASSERT_EQ(p["checklistItems"].size(), 1u);
    EXPECT_EQ(p["checklistItems"][0]["category"], "continuity");

    // The document content carries the intake too.
    const json content =
            h.alice.ok(Verb::post, "/api/v1/documents/content", json{{"projectId", project}, {"documentIds", {doc}}});
    EXPECT_EQ(content["documents"][0]["intakes"].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Providers, ScanWire,
                         ::testing::Values(WireCase{"openai", "gpt-5.4-mini"},
                                           WireCase{"anthropic", "claude-haiku-4-5"},
                                           WireCase{"gemini", "gemini-2.5-flash"}),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the provider is used: the model names contain hyphens and
                             // dots.
                             return std::string(info.param.provider);
                         });

// A second scan of the unchanged chapter reads nothing again and adds no
// card and no evidence twice; an edit makes it `outdated` and no longer
// cached.
TEST(Scan, SecondScanIsCachedAndAnEditOutdatesIt) {
    Harness h;
    const std::string project = h.alice.project("Vell");
    const std::string doc = h.alice.node(project, "Chapter One");
    save_text(h.alice, doc, chapter());
    const auto readings = chapter_readings();
    // Asks the service again at each call, so the same expression shows the state before the scan,
    // after it and after the edit.
    const auto estimate = [&] {
        return h.alice.ok(Verb::get, "/api/v1/penwold/read-estimate?documentId=" + doc + "&model=gpt-5.4-mini");
    };
    EXPECT_EQ(estimate()["scanCached"], false);
    // Three replies serve the first scan and one the second. A second scan that read the chapter
    // again would take "Nothing new." as its reading and fail.
    h.fake.script(json::array({structured("openai", readings[0]), structured("openai", readings[1]),
                               reply_text("Done."), reply_text("Nothing new.")}));
    run_scan(h, scan_turn(project, doc, "openai", "gpt-5.4-mini"));
    // Taken between the two scans, as the state the second one has to leave unchanged.
    const json before = project_payload(h.alice, project);
    EXPECT_EQ(estimate()["scanCached"], true);

    const auto chunks = run_scan(h, scan_turn(project, doc, "openai", "gpt-5.4-mini"));
    EXPECT_EQ(chunk(chunks, "error"), nullptr);
    // Three requests from the first scan plus one.
    EXPECT_EQ(h.fake.requests().size(), 4u); // the reply only
    const json after = project_payload(h.alice, project);
    // Comparing `id` as well shows that the cards were left in place and not deleted and made
    // again with the same content.
    for (const char* list : {"characters", "locations"}) {
        ASSERT_EQ(after[list].size(), before[list].size()) << list;
        for (std::size_t i = 0; i < after[list].size(); ++i)
            for (const char* field : {"id", "name", "aliasesJson", "evidenceJson", "sourceDocumentsJson"})
                EXPECT_EQ(after[list][i][field], before[list][i][field]) << list << " " << field;
    }
    EXPECT_EQ(after["checklistItems"].size(), 1u);

    // The kept reading belongs to the text it was made from, so one added sentence is enough to
    // make the estimate report no cached scan.
    save_text(h.alice, doc, chapter() + " One more line.");
    EXPECT_EQ(h.alice.find(project, "id", doc)["scanState"], "outdated");
    EXPECT_EQ(estimate()["scanCached"], false);
}

// A reading that does not match the schema stores nothing, leaves the scan
// state alone, and ends the turn with an error that says why.
TEST(Scan, InvalidReadingStoresNothing) {
    Harness h;
    const std::string project = h.alice.project("Vell");
    const std::string doc = h.alice.node(project, "Chapter One");
    save_text(h.alice, doc, chapter());
    // The second piece is the broken one. The first reading is valid, so the empty lists below
    // prove that nothing is stored until both pieces have passed the check.
    json broken = chapter_readings()[1];
    broken.erase("locations");
    // No third reply is scripted, because the turn has to end before the closing text is asked
    // for.
    h.fake.script(json::array({structured("openai", chapter_readings()[0]), structured("openai", broken)}));
    const auto chunks = run_scan(h, scan_turn(project, doc, "openai", "gpt-5.4-mini"));
    const json* error = chunk(chunks, "error");
    ASSERT_NE(error, nullptr);
    EXPECT_NE((*error)["errorText"].get<std::string>().find("scan_invalid_output"), std::string::npos);
    EXPECT_EQ(chunk(chunks, "finish"), nullptr);
    // The stream is still closed in the usual way after the error, so a client waiting for the end
    // marker is not left hanging.
    EXPECT_EQ(chunks.back(), "[DONE]");
    const json p = project_payload(h.alice, project);
    EXPECT_TRUE(p["characters"].empty());
    EXPECT_TRUE(p["checklistItems"].empty());
    // Not `outdated`: a failed first scan counts as no scan.
    EXPECT_EQ(h.alice.find(project, "id", doc)["scanState"], "never_scanned");
    // The valid first piece does not count as a kept reading either.
    EXPECT_EQ(h.alice.ok(Verb::get, "/api/v1/penwold/read-estimate?documentId=" + doc)["scanCached"], false);

    // Nor is another writer's document scanned.
    const auto foreign = h.bob.send(Verb::post, "/api/v1/penwold/basic-chat",
                                    scan_turn(h.bob.project("Mine"), doc, "openai", "gpt-5.4-mini"));
    // Bob's own project with Alice's document. This is refused as an HTTP status before any stream
    // starts, unlike an invalid reading, which is reported inside a 200 reply.
    EXPECT_EQ(foreign.status, 404) << foreign.body;
}

TEST(Scan, ReadEstimateCountsAndAsksForConsentAboveTheSetting) {
    // 100 lies between the two texts: the small one has 4 words, the chapter 244.
    Harness h(Settings{{"PENWOLD_SERVICE_AI_SCAN_CONSENT_WORDS", "100"}});
    const std::string project = h.alice.project("Vell");
    const std::string small = h.alice.node(project, "Small");
    const std::string large = h.alice.node(project, "Large");
    save_text(h.alice, small, "Perché   no, disse lei.");
    save_text(h.alice, large, chapter());
    const json s = h.alice.ok(Verb::get, "/api/v1/penwold/read-estimate?documentId=" + small + "&model=gpt-5.4-mini");
    // The run of three spaces separates words only once.
    EXPECT_EQ(s["words"], 4);
    // Characters, not bytes: the spaces count in full, and `é` counts as one although it takes two
    // bytes, so 24 bytes give 23.
    EXPECT_EQ(s["characters"], 23);
    EXPECT_EQ(s["needsConsent"], false);
    EXPECT_GT(s["estimatedTokens"].get<int>(), 0);
    EXPECT_GT(s["estimatedCostUsd"].get<double>(), 0.0);
    // No model is given here. The token estimate still comes back, but without a model there is no
    // price, so the cost field is left out and not sent as zero.
    const json l = h.alice.ok(Verb::get, "/api/v1/penwold/read-estimate?documentId=" + large);
    EXPECT_EQ(l["needsConsent"], true);
    EXPECT_FALSE(l.contains("estimatedCostUsd"));
    EXPECT_GT(l["estimatedTokens"].get<int>(), s["estimatedTokens"].get<int>());
    EXPECT_EQ(h.bob.send(Verb::get, "/api/v1/penwold/read-estimate?documentId=" + large).status, 404);
}

// Notes: made, edited, moved, resolved and deleted by their writer; another
// writer meets a 404 for each, and the project payload lists them.
TEST(Scan, AnnotationRoutesCheckOwnership) {
    Harness h;
    const std::string project = h.alice.project("Vell");
    const std::string doc = h.alice.node(project, "Chapter One");
    // This note is the one the checks below try to change, so its `id` is kept for the later
    // routes.
    const json made = h.alice.ok(Verb::post, "/api/v1/documents/" + doc + "/annotations",
                                 json{{"rangeFrom", 4}, {"rangeTo", 9}, {"quote", "lamps"}, {"body", "Brighter?"}});
    const std::string id = made["id"];
    ASSERT_FALSE(id.empty());

    const std::string note = "/api/v1/annotations/" + id;
    struct Case {
        Verb verb;
        std::string target;
        json body;
    };
    // Bob's attempts run while the note still exists, so the 404 comes from ownership and not from
    // a missing note. He gets the same status as for a note that is gone.
    for (const auto& c : {Case{Verb::post,
                               "/api/v1/documents/" + doc + "/annotations",
                               {{"rangeFrom", 1}, {"rangeTo", 2}, {"quote", "x"}, {"body", "mine"}}},
                          Case{Verb::patch, note, {{"state", "resolved"}}}, Case{Verb::delete_, note, nullptr}}) {
        // A null body marks a request sent with no body at all.
        auto r = c.body.is_null() ? h.bob.send(c.verb, c.target) : h.bob.send(c.verb, c.target, c.body);
        EXPECT_EQ(r.status, 404) << c.target << " " << r.body;
    }
    // An unknown state, one end of a range without the other, a range that runs backwards, and a
    // patch that changes nothing.
    for (const json& bad :
         {json{{"state", "done"}}, json{{"rangeFrom", 5}}, json{{"rangeFrom", 9}, {"rangeTo", 2}}, json::object()})
        EXPECT_EQ(h.alice.send(Verb::patch, note, bad).status, 400) << bad.dump();
    EXPECT_EQ(h.alice.send(Verb::post, "/api/v1/documents/" + doc + "/annotations", json{{"rangeFrom", -1}}).status,
              400);

    // Two separate patches, to show that a patch touches only the fields it names: the new body
    // survives the move, and the quote stays as it was made.
    h.alice.ok(Verb::patch, note, json{{"body", "Much brighter."}});
    const json moved = h.alice.ok(Verb::patch, note, json{{"rangeFrom", 14}, {"rangeTo", 19}, {"state", "ignored"}});
    EXPECT_EQ(moved["rangeFrom"], 14);
    EXPECT_EQ(moved["state"], "ignored");
    const json listed = project_payload(h.alice, project)["annotations"];
    // Still one note, so the refused posts by Bob and by Alice stored nothing.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["body"], "Much brighter.");
    EXPECT_EQ(listed[0]["rangeTo"], 19);
    EXPECT_EQ(listed[0]["quote"], "lamps");
    EXPECT_TRUE(project_payload(h.bob, h.bob.project("Other"))["annotations"].empty());

    h.alice.ok(Verb::delete_, note);
    // Deleting again is a 404 and not a silent success.
    EXPECT_EQ(h.alice.send(Verb::delete_, note).status, 404);
    EXPECT_TRUE(project_payload(h.alice, project)["annotations"].empty());
}

// Without an advanced model nothing is available; with one, each writer's
// daily readings are granted and then paused, the turn goes to the advanced
// model, and the status names the writer's last real question.
TEST(Scan, AdvancedReadingFollowsTheSetting) {
    {
        // In its own block, so this service and its fake provider are gone before the configured
        // ones start.
        Harness plain;
        const std::string project = plain.alice.project("Vell");
        const json status = plain.alice.ok(Verb::get, "/api/v1/advanced-reading?projectId=" + project);
        EXPECT_EQ(status["available"], false);
        // Paused means that the day's readings are used up, so it stays false where there are none
        // to use.
        EXPECT_EQ(status["pausedToday"], false);
        EXPECT_TRUE(status["lastQuestion"].is_null());
    }
    // One reading a day, so a single advanced turn is enough to reach the pause.
    Harness h(Settings{{"PENWOLD_SERVICE_AI_ADVANCED_PROVIDER", "anthropic"},
                       {"PENWOLD_SERVICE_AI_ADVANCED_MODEL", "claude-opus-4-6"},
                       {"PENWOLD_SERVICE_AI_ADVANCED_KEY", "sk-operator-advanced"},
                       {"PENWOLD_SERVICE_AI_ADVANCED_DAILY", "1"}});
    const std::string project = h.alice.project("Vell");
    const auto status = [&] { return h.alice.ok(Verb::get, "/api/v1/advanced-reading?projectId=" + project); };
    EXPECT_EQ(status()["available"], true);
    EXPECT_EQ(status()["pausedToday"], false);
    EXPECT_EQ(h.bob.send(Verb::get, "/api/v1/advanced-reading?projectId=" + project).status, 404);

    // Two replies for three turns: the last one has to be refused without reaching a provider.
    h.fake.script(json::array({reply_text("First answer."), reply_text("Advanced answer.")}));
    json ask = scan_turn(project, h.alice.node(project, "Chapter One"), "openai", "gpt-5.4-mini");
    // Without `scan` the turn is a plain question, and its text is what the status reports back as
    // the last one.
    ask.erase("scan");
    ask["messages"][0]["parts"][0]["text"] = "Is the opening too slow?";
    EXPECT_EQ(h.alice.send(Verb::post, "/api/v1/penwold/basic-chat", ask).status, 200);
    EXPECT_EQ(status()["lastQuestion"], "Is the opening too slow?");

    // The body still names `openai` and its model in `config`. The flag alone sends the turn to
    // the configured advanced provider, which the path and model of the second request show.
    ask["useAdvancedGift"] = true;
    ask["threadId"] = nullptr;
    auto reply = h.alice.send(Verb::post, "/api/v1/penwold/basic-chat", ask);
    // The earlier plain question has not used up the single daily reading, or this would already
    // be refused.
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto requests = h.fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1]["path"].get<std::string>().find("/v1/messages"), std::string::npos);
    EXPECT_EQ(requests[1]["body"]["model"], "claude-opus-4-6");
    EXPECT_EQ(status()["pausedToday"], true);
    // The same body that was just accepted is now refused, because the one reading of the day is
    // spent.
    EXPECT_EQ(h.alice.send(Verb::post, "/api/v1/penwold/basic-chat", ask).status, 429);
}

} // namespace
} // namespace penwold::testing
