// The content-save conflict reply as the routes write it, with a real store
// behind the router: a write by a connected client is named in the 409.

#include "api/workspace_routes.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace penwold;
using nlohmann::json;

namespace {

class TreeRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pool = std::make_shared<store::Pool>((dir.path() / "db.sqlite3").string(), 2);
        pool->acquire()->migrate(store::workspace_migrations());
        workspace = std::make_shared<store::SqliteWorkspaceStore>(
                pool, [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250)); });
        api::add_workspace_routes(router, workspace);
        project = workspace->create_project({"alice", "Salt", "fiction", ""});
        doc = workspace->create_node("alice", project, {std::nullopt, "document", "Chapter"}).id;
    }

    http::Response call(http::Verb verb, const std::string& target, const json& body) {
        http::Request r{verb, target, 11};
        r.body() = body.dump();
        r.prepare_payload();
        api::ApiContext ctx{r, http::split_target(target), "alice"};
        auto outcome = router.dispatch(verb, ctx.target.path, ctx);
        return std::get<http::Response>(std::move(outcome));
    }

    TempDir dir;
    std::shared_ptr<store::SqliteWorkspaceStore> workspace;
    api::ApiRouter router;
    std::string project, doc;
};

TEST_F(TreeRoutesTest, ConflictNamesTheClientThatWroteWithinWhatTheInterfaceReads) {
    const std::string base = workspace->contents("alice", project, {doc}).at(0).updated_at;
    const std::string tree = R"({"type":"doc"})";
    const json stale = {{"contentJson", {{"type", "doc"}}}, {"contentText", "mine"}, {"updatedAt", base}};

    struct Case {
        std::string writer;
        std::string expected; // as the reply names it, or the start of it when cut
        bool cut = false;
    };
    const Case cases[] = {
            {"Quill (assistant)", "Quill (assistant)"},
            {"Ünïcödé ✍ client", "Ünïcödé ✍ client"},
            // A very long name is cut so that the JSON still fits the first 300 characters.
            {std::string(400, 'x'), std::string(100, 'x')},
            // Quotes are escaped in the reply; the name is cut further to fit.
            {std::string(150, '"'), std::string(50, '"'), true},
    };
    for (const auto& c : cases) {
        workspace->save_content("alice", doc, {tree, "theirs", std::nullopt, c.writer});
        auto reply = call(http::Verb::put, "/api/v1/documents/" + doc + "/content", stale);
        ASSERT_EQ(reply.result_int(), 409) << c.writer;
        EXPECT_EQ(reply[http::beast_http::field::content_type], "application/json");
        auto message = json::parse(reply.body().substr(0, 300), nullptr, false);
        ASSERT_FALSE(message.is_discarded()) << reply.body();
        const std::string named = message["writtenBy"];
        if (c.cut) {
            EXPECT_EQ(named.rfind(c.expected, 0), 0u) << named; // at least this much is kept
            EXPECT_EQ(c.writer.rfind(named, 0), 0u) << named;   // and it is the start of the name
        } else {
            EXPECT_EQ(named, c.expected);
        }
        EXPECT_LE(reply.body().size(), 300u);
        EXPECT_EQ(workspace->contents("alice", project, {doc}).at(0).content_text, "theirs");
    }
}

} // namespace

namespace {

// A save's body exactly as a client might send it: what is refused names the
// field, what is kept is the tree as sent and the text as decoded.
TEST_F(TreeRoutesTest, SaveBodiesAreCheckedWithoutBuildingTheTree) {
    const std::string base = workspace->contents("alice", project, {doc}).at(0).updated_at;
    struct Case {
        std::string body;
        std::string refused; // the field named in the 400, or empty when the save goes through
        std::string text = "";
    };
    const Case cases[] = {
            // First, while `base` is still the document's version.
            {R"({"contentJson":{"type":"doc"},"contentText":"t","updatedAt":")" + base + "\"}", "", "t"},
            {R"({"contentJson":{"type":"doc","content":[]},"contentText":"one"})", "", "one"},
            {"{ \"contentText\" : \"caf\\u00e9 \\ud83d\\ude00\\n\\\"q\\\"\" ,\n \"contentJson\" : "
             "{\"content\":[],\"type\":\"doc\"} }",
             "", "caf\u00e9 \U0001F600\n\"q\""},
            {R"({"contentJson":{"type":"doc"},"contentText":"later","updatedAt":null})", "", "later"},
            {R"({"contentJson":{"type":"paragraph","type":"doc"},"contentText":"last type"})", "", "last type"},
            {"", "contentJson"},
            {"[]", "body"},
            {R"({"contentJson":{"type":"doc"},"contentText":"x",})", "body"},
            {"{\"contentJson\":{\"type\":\"doc\",\"t\":\"\xFF\"},\"contentText\":\"x\"}", "body"},
            {R"({"contentJson":{"type":"doc","n":1e999},"contentText":"x"})", "body"},
            {R"({"contentJson":"{\"type\":\"doc\"}","contentText":"x"})", "contentJson"},
            {R"({"contentJson":{"type":"paragraph"},"contentText":"x"})", "contentJson"},
            {R"({"contentJson":{"kind":"doc"},"contentText":"x"})", "contentJson"},
            {R"({"contentJson":{"content":{"type":"doc"}},"contentText":"x"})", "contentJson"},
            {R"({"contentJson":{"type":"doc"}})", "contentText"},
            {R"({"contentJson":{"type":"doc"},"contentText":null})", "contentText"},
            {R"({"contentJson":{"type":"doc"},"contentText":"x","updatedAt":12})", "updatedAt"},
            {R"({"contentJson":{"type":"doc"},"contentText":"x","updatedAt":"yesterday"})", "updatedAt"},
    };
    for (const auto& c : cases) {
        const std::string target = "/api/v1/documents/" + doc + "/content";
        http::Request r{http::Verb::put, target, 11};
        r.body() = c.body;
        r.prepare_payload();
        api::ApiContext ctx{r, http::split_target(target), "alice"};
        auto reply = std::get<http::Response>(router.dispatch(http::Verb::put, ctx.target.path, ctx));
        const auto stored = workspace->contents("alice", project, {doc}).at(0);
        if (!c.refused.empty()) {
            ASSERT_EQ(reply.result_int(), 400) << c.body << " -> " << reply.body();
            EXPECT_EQ(json::parse(reply.body())["field"], c.refused) << c.body << " -> " << reply.body();
            continue;
        }
        ASSERT_EQ(reply.result_int(), 200) << c.body << " -> " << reply.body();
        EXPECT_EQ(stored.content_text, c.text);
        const json sent = json::parse(c.body);
        EXPECT_EQ(json::parse(stored.content_json), sent["contentJson"]) << stored.content_json;
    }
}

} // namespace
