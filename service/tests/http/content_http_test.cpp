// Settings, feedback (with mail delivery to a fake SMTP server), document
// versions and the document pulse over real HTTP, against a started service.

#include "fake_smtp.hpp"
#include "writer.hpp"

#include "store/database.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// A plain one-paragraph body as the interface saves it.
json body_for(const std::string& text) {
    // In a nested brace list nlohmann::json makes an object when every element is a pair starting
    // with a string, and an array otherwise. The extra pair of braces around each "content" value
    // is what makes it an array holding one node; dropping it would give a bare object.
    return {{"contentJson",
             {{"type", "doc"},
              {"content", {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}}},
            {"contentText", text}};
}

// Sends no updatedAt, so the save is not tied to an earlier state of the document. The restore
// test adds that field itself to provoke a conflict.
json save(const Writer& w, const std::string& id, const std::string& text) {
    return w.ok(Verb::put, "/api/v1/documents/" + id + "/content", body_for(text));
}

// CR and LF are skipped, so a body wrapped into lines decodes as one piece. With no end pointer
// given, libsodium also fails on trailing characters it cannot decode. A failure returns a marker
// text instead of throwing, so the caller's comparison fails and shows it.
std::string base64_decode(const std::string& text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    // The output buffer is as long as the input, which is enough because base64 always decodes to
    // fewer bytes than it has characters. The real length arrives in len, and the string is cut to
    // it afterwards.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return "<not base64>";
    out.resize(len);
    return out;
}

// The header lines and the decoded body of a received message.
struct ParsedMail {
    std::vector<std::string> headers;
    std::string body;
    // Matches the name exactly, including case, at the start of a line and returns the rest of the
    // first such line. Continuation lines are separate entries here, so a folded value would come
    // back without its later lines.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& h : headers)
            if (h.rfind(name + ": ", 0) == 0) return h.substr(name.size() + 2);
        return std::nullopt;
    }
};

// Splits at the first empty line: everything before it is cut into header lines, and everything
// after it is decoded as base64. A line break smuggled into a header value therefore shows up as
// an extra entry in headers, which is what the Bcc check relies on.
ParsedMail parse_mail(const std::string& data) {
    ParsedMail m;
    auto split = data.find("\r\n\r\n");
    std::string head = data.substr(0, split);
    std::size_t at = 0;
    // The last header line has no CRLF left in head, so it is pushed when the search finds nothing
    // and the loop then ends. For "A: 1\r\nB: 2" the first round takes 0 to 4 and moves to 6, and
    // the second takes the rest.
    while (at <= head.size()) {
        auto end = head.find("\r\n", at);
        m.headers.push_back(head.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    m.body = base64_decode(data.substr(split + 4));
    return m;
}

// Feedback rows as stored, read from the service's database file.
struct StoredFeedback {
    std::string type, message, context_json;
    std::optional<std::string> delivered_at, delivery_error;
};
// Goes around the HTTP interface to see columns that the replies do not show. The rowid breaks
// ties between rows with the same created_at, so the order stays fixed. Bound parameters count
// from 1, result columns from 0.
std::vector<StoredFeedback> stored_feedback(const TempFolder& data, const std::string& owner) {
    auto db = penwold::store::Database::open((data.path() / "penwold.sqlite3").string());
    auto stmt = db->prepare("SELECT type, message, context_json, delivered_at, delivery_error FROM feedback"
                            " WHERE owner_id = ?1 ORDER BY created_at, rowid");
    stmt.bind(1, owner);
    std::vector<StoredFeedback> out;
    while (stmt.step())
        out.push_back({stmt.text(0), stmt.text(1), stmt.text(2), stmt.optional_text(3), stmt.optional_text(4)});
    return out;
}

// One service without mail delivery, shared by the tests that need no SMTP.
class ContentHttp : public ::testing::Test {
protected:
    // The service and both accounts live for the whole suite, so what one test stores is still
    // there for the next. Tests that use documents create their own project, but settings and
    // feedback belong to the account and need more care when tests are added.
    static void SetUpTestSuite() { shared = new TwoWriters(); }
    static void TearDownTestSuite() { delete shared; }
    static Writer as_alice() { return shared->as_alice(); }
    static Writer as_bob() { return shared->as_bob(); }

    static TwoWriters* shared;
};
TwoWriters* ContentHttp::shared = nullptr;

TEST_F(ContentHttp, SettingsAreStoredPerAccountAndComeBackInTheWorkspace) {
    const auto a = as_alice();
    const auto b = as_bob();
    // Needs Alice's settings to be untouched so far: another test in this suite that stored
    // settings for her could break this check, depending on the order of the tests.
    EXPECT_TRUE(a.ok(Verb::get, "/api/v1/workspace?lean=1")["userSettings"].is_null());

    const json settings = {{"version", 1},
                           {"theme", {{"mode", "dark"}}},
                           {"writing", {{"fontSize", 19}, {"editorViewMode", "markup"}}},
                           {"tips", {{"lastTipShownAt", nullptr}}}};
    EXPECT_EQ(a.ok(Verb::put, "/api/v1/settings", json{{"settings", settings}})["settings"], settings);
    EXPECT_EQ(a.ok(Verb::get, "/api/v1/workspace?lean=1")["userSettings"], settings);

    // A later PUT replaces the record; the other writer's stays unset.
    const json later = {{"version", 1}, {"theme", {{"mode", "light"}}}};
    // The later record has neither "writing" nor "tips". Comparing the whole object afterwards
    // shows that the old keys are gone, so a PUT does not merge into what was stored.
    a.ok(Verb::put, "/api/v1/settings", json{{"settings", later}});
    EXPECT_EQ(a.ok(Verb::get, "/api/v1/workspace?lean=1")["userSettings"], later);
    EXPECT_TRUE(b.ok(Verb::get, "/api/v1/workspace?lean=1")["userSettings"].is_null());

    // The last entry holds 300 * 1024 = 307,200 characters against a limit of 262,144 bytes. The
    // others fail on shape: the value must be present and must be an object, not null, an array or
    // a string.
    const json refused[] = {
            json::object(), // no settings
            json{{"settings", nullptr}},
            json{{"settings", json::array({1, 2})}},
            json{{"settings", "dark"}},
            json{{"settings", {{"blob", std::string(300 * 1024, 'x')}}}}, // over 256 KiB
    };
    for (const auto& body : refused) {
        auto reply = a.send(Verb::put, "/api/v1/settings", body);
        EXPECT_EQ(reply.status, 400) << body.dump().substr(0, 80);
        EXPECT_EQ(reply.json()["field"], "settings");
    }
    // Reading the settings again after all the refusals shows that none of them replaced or
    // cleared the stored record.
    EXPECT_EQ(a.ok(Verb::get, "/api/v1/workspace?lean=1")["userSettings"], later);
}

TEST_F(ContentHttp, FeedbackWithoutMailIsKeptAndSaysNotDelivered) {
    const auto b = as_bob();
    const json context = {{"included", true}, {"app", {{"url", "http://127.0.0.1/"}}}};
    auto reply = b.ok(Verb::post, "/api/v1/feedback",
                      json{{"type", "idea"}, {"message", "  Darker ink, please.  "}, {"context", context}});
    // The whole object is compared, so an additional "error" key would fail here. With no mail
    // configured, not delivering is a normal outcome; a refused delivery, tested further down,
    // does carry an error.
    EXPECT_EQ(reply, (json{{"ok", true}, {"delivered", false}}));

    struct Bad {
        json body;
        const char* field;
    };
    // Each entry names the one field the reply must blame. Two of the wrong messages and one
    // missing type come without a context, and the reply must still name the message or the type.
    // " \n " counts as empty because the message is trimmed, and 65 * 1024 = 66,560 characters is
    // too long.
    const Bad bad[] = {
            {json{{"type", "rant"}, {"message", "x"}, {"context", json::object()}}, "type"},
            {json{{"message", "x"}}, "type"},
            {json{{"type", "bug"}, {"message", " \n "}, {"context", json::object()}}, "message"},
            {json{{"type", "bug"}, {"message", 42}}, "message"},
            {json{{"type", "bug"}, {"message", std::string(65 * 1024, 'm')}}, "message"},
            {json{{"type", "bug"}, {"message", "x"}, {"context", "browser"}}, "context"},
    };
    for (const auto& c : bad) {
        auto r = b.send(Verb::post, "/api/v1/feedback", c.body);
        EXPECT_EQ(r.status, 400) << c.body.dump().substr(0, 80);
        EXPECT_EQ(r.json()["field"], c.field);
    }

    // Exactly one row for Bob means the six refused requests stored nothing. It also means that no
    // other test in this suite may post feedback as Bob.
    auto rows = stored_feedback(shared->data, shared->bob.user_id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, "idea");
    EXPECT_EQ(rows[0].message, "Darker ink, please.");
    // The context is kept as text, so it is parsed before comparing; key order and spacing then
    // make no difference.
    EXPECT_EQ(json::parse(rows[0].context_json), context);
    EXPECT_FALSE(rows[0].delivered_at);
}

TEST_F(ContentHttp, SavesKeepAutomaticVersionsOfTheTextFromBefore) {
    const auto a = as_alice();
    const auto project = a.project("Versions");
    const auto doc = a.node(project, "Chapter");
    const std::string list = "/api/v1/documents/" + doc + "/versions-list";

    // The first text of a new document has nothing before it to keep.
    EXPECT_EQ(save(a, doc, "First draft.")["autoVersionCreated"], false);
    EXPECT_EQ(a.ok(Verb::get, list)["versionCount"], 0);
    // The next save keeps the first draft, and within ten minutes nothing more.
    EXPECT_EQ(save(a, doc, "Second draft, longer.")["autoVersionCreated"], true);
    // "Second draft, longer." is overwritten here without being kept, because the automatic
    // version made by the save before is still too recent. The list below therefore holds one
    // entry, not two.
    EXPECT_EQ(save(a, doc, "Third draft.")["autoVersionCreated"], false);

    auto versions = a.ok(Verb::get, list);
    ASSERT_EQ(versions["versionCount"], 1);
    const auto& automatic = versions["versions"][0];
    EXPECT_EQ(automatic["kind"], "auto");
    EXPECT_EQ(automatic["summary"], "");
    // The count belongs to the kept text, "First draft.", and not to the current one; both words
    // are counted.
    EXPECT_EQ(automatic["wordCount"], 2);
    auto full = a.ok(Verb::get, "/api/v1/document-versions/" + automatic["id"].get<std::string>())["version"];
    EXPECT_EQ(full["contentText"], "First draft.");
    // contentJson comes back as a string holding JSON, not as a nested object, so it has to be
    // parsed before its fields can be read.
    EXPECT_EQ(json::parse(full["contentJson"].get<std::string>())["type"], "doc");
    EXPECT_EQ(full["documentId"], doc);
    EXPECT_EQ(a.find(project, "id", doc)["versionCount"], 1);
}

TEST_F(ContentHttp, ManualVersionsAndRestoreKeepEveryText) {
    const auto a = as_alice();
    const auto project = a.project("Restore");
    const auto doc = a.node(project, "Chapter");
    save(a, doc, "The storm came in at night.");

    auto created =
            a.send(Verb::post, "/api/v1/documents/" + doc + "/versions", json{{"summary", "  Before the cut  "}});
    ASSERT_EQ(created.status, 201) << created.body;
    // This id points at the storm text. It is restored later, after the document has moved on to
    // "Calm.".
    const std::string kept = created.json()["version"]["id"];
    EXPECT_EQ(created.json()["version"]["summary"], "Before the cut");
    EXPECT_EQ(created.json()["version"]["kind"], "manual");
    EXPECT_EQ(created.json()["versionCount"], 1);
    a.ok(Verb::post, "/api/v1/documents/" + doc + "/versions", json{{"summary", ""}});

    // Taken before the next save and the restore, so it is older than both. It serves as the lower
    // bound for the restore's timestamp and as the outdated base of the conflicting save at the
    // end.
    const auto before_restore = a.find(project, "id", doc)["updatedAt"].get<std::string>();
    save(a, doc, "Calm.");
    auto restored = a.ok(Verb::post, "/api/v1/document-versions/" + kept + "/restore", json::object());
    EXPECT_EQ(restored["contentText"], "The storm came in at night.");
    // The metrics are those of the restored text: "The storm came in at night." has six words,
    // "Calm." has one.
    EXPECT_EQ(restored["metrics"]["words"], 6);
    // Compares the timestamps as strings, which needs a format whose text order is also its time
    // order.
    EXPECT_GT(restored["updatedAt"].get<std::string>(), before_restore);

    // The body is the version's; the node follows; "Calm." is kept first.
    auto body = a.ok(Verb::post, "/api/v1/documents/content", json{{"projectId", project}, {"documentIds", {doc}}});
    EXPECT_EQ(body["documents"][0]["contentText"], "The storm came in at night.");
    EXPECT_EQ(body["documents"][0]["updatedAt"], restored["updatedAt"]);
    auto node = a.find(project, "id", doc);
    EXPECT_EQ(node["updatedAt"], restored["updatedAt"]);
    EXPECT_EQ(node["preview"], "The storm came in at night.");

    auto versions = a.ok(Verb::get, "/api/v1/documents/" + doc + "/versions-list");
    std::vector<std::string> kinds;
    for (const auto& v : versions["versions"]) kinds.push_back(v["kind"]);
    // Newest first: the copy from before the restore, the two manual ones
    // (an automatic version was not due: the manual one is recent).
    EXPECT_EQ(kinds, (std::vector<std::string>{"restore", "manual", "manual"}));
    // Two manual versions and the copy made by the restore give 3. Saving "Calm." over the storm
    // text added none.
    EXPECT_EQ(versions["versionCount"], 3);
    EXPECT_EQ(node["versionCount"], 3);
    auto backup = a.ok(Verb::get, "/api/v1/document-versions/" + versions["versions"][0]["id"].get<std::string>());
    EXPECT_EQ(backup["version"]["contentText"], "Calm.");
    // The restore reply names the copy it made, so a client can undo the restore without searching
    // the list.
    EXPECT_EQ(restored["backupVersionId"], versions["versions"][0]["id"]);

    // A save based on the version from before the restore conflicts.
    auto stale = body_for("Overwrite");
    // Two writes have happened since this timestamp, the save of "Calm." and the restore, so the
    // save must be refused with 409 instead of overwriting the restored text.
    stale["updatedAt"] = before_restore;
    EXPECT_EQ(a.send(Verb::put, "/api/v1/documents/" + doc + "/content", stale).status, 409);

    auto bad = a.send(Verb::post, "/api/v1/documents/" + doc + "/versions", json{{"summary", 7}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.json()["field"], "summary");
}

TEST_F(ContentHttp, DocumentPulseFollowsSavesAndOthersGet404) {
    const auto a = as_alice();
    const auto b = as_bob();
    const auto project = a.project("Pulse");
    const auto doc = a.node(project, "Chapter");
    const std::string path = "/api/v1/documents/" + doc + "/pulse";

    auto pulse = a.ok(Verb::get, path)["pulse"];
    EXPECT_EQ(pulse["documentId"], doc);
    EXPECT_EQ(pulse["updatedAt"], a.find(project, "id", doc)["updatedAt"]);
    // The contains check has to come first: reading a missing key of a non-const json object
    // inserts null, so is_null alone would also pass if the service left the field out.
    EXPECT_TRUE(pulse.contains("connectorActivity") && pulse["connectorActivity"].is_null());
    auto saved = save(a, doc, "Moved on.");
    EXPECT_EQ(a.ok(Verb::get, path)["pulse"]["updatedAt"], saved["updatedAt"]);

    // A second save is needed to get a version at all. The first one had no text before it to
    // keep, while this one keeps "Moved on.", and the next line takes that version's id.
    save(a, doc, "Again.");
    const std::string version = a.ok(Verb::get, "/api/v1/documents/" + doc + "/versions-list")["versions"][0]["id"];
    struct Case {
        Verb verb;
        std::string target;
    };
    const Case cases[] = {
            {Verb::get, path},
            {Verb::get, "/api/v1/documents/" + doc + "/versions-list"},
            {Verb::post, "/api/v1/documents/" + doc + "/versions"},
            {Verb::get, "/api/v1/document-versions/" + version},
            {Verb::post, "/api/v1/document-versions/" + version + "/restore"},
    };
    for (const auto& c : cases) {
        // Only the POST cases carry a body, an empty object; the GET cases send none. As the ids
        // are real and work for Alice, the 404 hides from Bob that they exist.
        auto reply =
                b.send(c.verb, c.target, c.verb == Verb::post ? std::optional<json>(json::object()) : std::nullopt);
        EXPECT_EQ(reply.status, 404) << c.target << ": " << reply.body;
    }
    auto body = a.ok(Verb::post, "/api/v1/documents/content", json{{"projectId", project}, {"documentIds", {doc}}});
    // The version Bob tried to restore holds "Moved on.", so finding "Again." here shows that his
    // request changed nothing.
    EXPECT_EQ(body["documents"][0]["contentText"], "Again.");

    // A trashed document has no pulse and no versions to read.
    a.ok(Verb::delete_, "/api/v1/documents/" + doc);
    EXPECT_EQ(a.send(Verb::get, path).status, 404);
    EXPECT_EQ(a.send(Verb::get, "/api/v1/document-versions/" + version).status, 404);
}

// ---- mail delivery

// A service that delivers feedback to the fake SMTP server.
struct MailService : TwoWriters {
    // The lambda adjusts the options that TwoWriters starts its service with, and it reads the
    // port of the fake server, which must already be running. Tests declare the server before the
    // MailService, so it is also destroyed after it.
    explicit MailService(FakeSmtpServer& smtp)
        : TwoWriters([&](ServiceProcess::Options& options) {
              options.env = {{"PENWOLD_SERVICE_SMTP_HOST", "127.0.0.1"},
                             {"PENWOLD_SERVICE_SMTP_PORT", std::to_string(smtp.port())},
                             {"PENWOLD_SERVICE_SMTP_TLS", "none"},
                             {"PENWOLD_SERVICE_SMTP_USER", "penwold"},
                             {"PENWOLD_SERVICE_SMTP_PASSWORD", "relay-secret"},
                             {"PENWOLD_SERVICE_SMTP_FROM", "service@penwold.test"},
                             {"PENWOLD_SERVICE_SMTP_TO", "team@penwold.test, triage@penwold.test"}};
          }) {}
};

TEST(FeedbackMail, DeliveredFeedbackIsOneWellFormedMessageWithoutInjectedHeaders) {
    FakeSmtpServer smtp;
    MailService mail(smtp);
    // The document title carries a line break followed by a Bcc line, and the message below does
    // the same. These are the two places where text from a user could turn into a header of its
    // own.
    const json context = {{"included", true},
                          {"workspace", {{"projectName", "Salt"}, {"documentTitle", "Chapter\r\nBcc: x@evil.test"}}}};
    auto reply = mail.as_alice().ok(Verb::post, "/api/v1/feedback",
                                    json{{"type", "bug"},
                                         {"message", "Crash on save\r\nBcc: victim@evil.test\n\nWith ünïcode."},
                                         {"context", context}});
    EXPECT_EQ(reply, (json{{"ok", true}, {"delivered", true}}));

    auto messages = smtp.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mail_from, "service@penwold.test");
    // Both addresses of the comma-separated setting become recipients of the same message, with
    // the space after the comma removed.
    EXPECT_EQ(messages[0].rcpt_to, (std::vector<std::string>{"team@penwold.test", "triage@penwold.test"}));
    auto parsed = parse_mail(messages[0].data);
    for (const char* name : {"Date", "From", "To", "Subject", "Message-ID"}) EXPECT_TRUE(parsed.header(name)) << name;
    EXPECT_FALSE(parsed.header("Bcc"));
    // The subject takes only the first line of the message; the text after the line break stays
    // out of the headers.
    EXPECT_EQ(*parsed.header("Subject"), "Penwold feedback (bug): Crash on save");
    EXPECT_EQ(*parsed.header("From"), "service@penwold.test");
    EXPECT_NE(parsed.body.find("Type: bug"), std::string::npos);
    EXPECT_NE(parsed.body.find("With ünïcode."), std::string::npos);
    // The space after the colon is part of the check: the context is written into the mail as
    // spaced-out JSON, not in compact form.
    EXPECT_NE(parsed.body.find("\"projectName\": \"Salt\""), std::string::npos);
    // The relay was logged into with the configured user and password.
    ASSERT_EQ(smtp.auth_plain().size(), 1u);
    // SASL PLAIN is an empty authorization identity, NUL, the user, NUL and the password: 1 + 7 +
    // 1 + 12 = 21 bytes. The length is passed explicitly because the string would otherwise end at
    // its first NUL and be empty.
    EXPECT_EQ(base64_decode(smtp.auth_plain()[0]), std::string("\0penwold\0relay-secret", 21));

    auto rows = stored_feedback(mail.data, mail.alice.user_id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].delivered_at);
    EXPECT_FALSE(rows[0].delivery_error);
}

TEST(FeedbackMail, RefusedDeliveryKeepsTheFeedbackAndSaysSo) {
    FakeSmtpServer smtp(FakeSmtpServer::Options{.refuse_recipients = true});
    MailService mail(smtp);
    // The request itself must still succeed although the relay refuses every recipient: the
    // feedback is stored, and only the delivery is reported as failed.
    auto reply = mail.as_alice().ok(
            Verb::post, "/api/v1/feedback",
            json{{"type", "confusing"}, {"message", "Where is the trash?"}, {"context", json::object()}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["delivered"], false);
    EXPECT_TRUE(reply["error"].is_string());
    EXPECT_TRUE(smtp.messages().empty());

    auto rows = stored_feedback(mail.data, mail.alice.user_id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, "Where is the trash?");
    EXPECT_FALSE(rows[0].delivered_at);
    // This has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(rows[0].delivery_error);
    // The stored error may describe the failed delivery but must not contain the relay password.
    EXPECT_EQ(rows[0].delivery_error->find("relay-secret"), std::string::npos);
}

} // namespace
