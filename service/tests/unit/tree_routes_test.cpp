// The content-save conflict reply as the routes write it, with a real store
// behind the router: a write by a connected client is named in the 409.

#include "api/workspace_routes.hpp"
#include "store/ids.hpp"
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
        workspace = std::make_shared<store::SqliteWorkspaceStore>(pool, [] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250));
        });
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
