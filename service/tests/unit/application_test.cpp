/*
 * Runs an api::Application in process, without sockets, against a SQLite store in a temporary
 * folder, and checks which handler answers a request and what the reply holds. GoogleTest makes a
 * new fixture for each test, so SetUp starts every test with a newly migrated, empty database.
 * Requests go through call(), which sends an accepted Host header and, when a user is given, a
 * bearer token that the authenticate hook turns back into that user. The account_pages hook notes
 * the targets it is shown, and the tests read that list to prove the order of the steps: host
 * check, account pages, then the rest.
 */
#include "api/application.hpp"
#include "api/workspace_routes.hpp"
#include "http/json_reply.hpp"
#include "store/sqlite_workspace_store.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace penwold;
using nlohmann::json;

namespace {

// 1767225600250 ms after the epoch is 2026-01-01T00:00:00.250Z. The quarter second is there so the
// payload test can see that milliseconds survive storage and formatting.
std::chrono::system_clock::time_point fixed_time() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250));
}

// The application with a real store; bearer tokens here are "token-<user>"
// so the tests can act as several accounts without the accounts server.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The page is a bare doctype, so a test can recognise it by comparing the whole body.
        dir.write("dist/index.html", "<!doctype html>");
        auto pool = std::make_shared<store::Pool>((dir.path() / "db.sqlite3").string(), 2);
        // The tables must exist before the store is used. The connection is a temporary, given up
        // at the end of this statement.
        pool->acquire()->migrate(store::workspace_migrations());
        auto workspace = std::make_shared<store::SqliteWorkspaceStore>(pool, fixed_time);
        auto router = std::make_shared<api::ApiRouter>();
        api::add_workspace_routes(*router, workspace);

        api::ApplicationParts parts;
        parts.guard = http::make_guard_policy(*http::parse_origin("http://127.0.0.1:5290"), "127.0.0.1", 5290);
        // The target is noted before the decision, so the list also holds requests this hook
        // passes on. Returning nullopt means "not mine" and lets the application carry on with its
        // other handlers.
        parts.account_pages = [this](const http::Request& r, const http::Peer&) -> std::optional<http::Response> {
            account_pages_seen.push_back(std::string(r.target()));
            if (r.target() == "/oauth/token") return http::json_reply(http::Status::ok, {{"from", "auth"}});
            return std::nullopt;
        };
        // Returning nullopt means the request is not signed in. This happens without an
        // Authorization header and with one of another form.
        parts.authenticate = [](const http::Request& r) -> std::optional<std::string> {
            auto it = r.find(http::beast_http::field::authorization);
            if (it == r.end()) return std::nullopt;
            std::string value(it->value());
            if (value.rfind("Bearer token-", 0) != 0) return std::nullopt;
            // "Bearer token-" is 13 characters long, so "Bearer token-alice" gives "alice".
            return value.substr(13);
        };
        parts.api = router;
        parts.site = std::make_shared<web::StaticSite>(dir.path() / "dist", std::vector<std::string>{});
        // This folder does not exist yet. The release feed test relies on that first and then
        // creates it under the running application.
        parts.releases = std::make_shared<web::StaticSite>(dir.path() / "releases", std::vector<std::string>{});
        parts.version = "0.4.0";
        app = std::make_unique<api::Application>(std::move(parts));
    }

    // Hands the request straight to the application as HTTP/1.1 (11) from a local peer. An empty
    // user sends no Authorization header at all, and an empty body sends no Content-Type.
    http::Response call(http::Verb verb, const std::string& target, const std::string& user = "",
                        const std::string& body = "") {
        http::Request r{verb, target, 11};
        r.set(http::beast_http::field::host, "127.0.0.1:5290");
        if (!user.empty()) r.set(http::beast_http::field::authorization, "Bearer token-" + user);
        if (!body.empty()) {
            r.set(http::beast_http::field::content_type, "application/json");
            r.body() = body;
            // Sets Content-Length from the body, so it has to come after the body is assigned.
            r.prepare_payload();
        }
        return app->handle(r, http::Peer{"127.0.0.1"});
    }

    // Creates a project and returns its id, which the route sends as a bare JSON string. The
    // status check is an EXPECT because ASSERT macros need a function returning void. After a
    // refusal the conversion to a string throws unless the reply is itself a JSON string.
    std::string create(const std::string& user, const json& body) {
        auto res = call(http::Verb::post, "/api/v1/projects", user, body.dump());
        EXPECT_EQ(res.result(), http::Status::created) << res.body();
        return json::parse(res.body()).get<std::string>();
    }

    // Declared before app and so destroyed after it: the folder object outlives the application
    // whose database lies inside.
    TempDir dir;
    std::unique_ptr<api::Application> app;
    std::vector<std::string> account_pages_seen;
};

TEST_F(ApplicationTest, RoutingOrder) {
    struct Case {
        const char* what;
        http::Verb verb;
        const char* target;
        const char* user;
        http::Status status;
        const char* content_type;
    };
    // The rows with an empty user show what is decided before sign-in. An unknown path under
    // /api/v1 gives 401 without a token and 404 with one, while a path elsewhere under /api gives
    // 404 straight away.
    const Case cases[] = {
            {"auth paths answer first", http::Verb::post, "/oauth/token", "", http::Status::ok, "application/json"},
            {"api without a token", http::Verb::get, "/api/v1/workspace?lean=1", "", http::Status::unauthorized,
             "application/json"},
            {"unknown api path, even unauthenticated", http::Verb::get, "/api/v1/nothing", "",
             http::Status::unauthorized, "application/json"},
            {"unknown api path", http::Verb::get, "/api/v1/nothing", "alice", http::Status::not_found,
             "application/json"},
            {"wrong method", http::Verb::delete_, "/api/v1/workspace", "alice", http::Status::method_not_allowed,
             "application/json"},
            {"other api paths never get the page", http::Verb::get, "/api/elsewhere?projectId=x", "",
             http::Status::not_found, "application/json"},
            {"the web page's export addresses need a token", http::Verb::get, "/api/export/pdf?projectId=x", "",
             http::Status::unauthorized, "application/json"},
            {"the page", http::Verb::get, "/", "", http::Status::ok, "text/html; charset=utf-8"},
            {"the page for app routes", http::Verb::get, "/projects/x?tab=1", "", http::Status::ok,
             "text/html; charset=utf-8"},
            {"no writes to the page", http::Verb::post, "/", "", http::Status::method_not_allowed,
             "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto res = call(c.verb, c.target, c.user);
        EXPECT_EQ(res.result(), c.status) << c.what;
        EXPECT_EQ(res[http::beast_http::field::content_type], c.content_type) << c.what;
        // No reply may carry a CORS header, whichever handler made it.
        EXPECT_EQ(res.find("Access-Control-Allow-Origin"), res.end()) << c.what;
        if (c.status == http::Status::unauthorized) {
            EXPECT_TRUE(json::parse(res.body()).contains("error")) << c.what;
        }
    }
    // Every request passes the accounts server first.
    EXPECT_EQ(account_pages_seen.size(), std::size(cases));
}

TEST_F(ApplicationTest, ProductSitePagesComeBeforeThePage) {
    // /docs appears twice to check two pieces of the same page: its title and a section heading
    // with the id that links point to.
    const std::pair<const char*, const char*> cases[] = {
            {"/changelog", "<h1>Release notes</h1>"},
            {"/docs", "<h1>Help and docs</h1>"},
            {"/docs", "<h2 id=\"the-scan\">The Scan</h2>"},
            {"/terms", "<h1>Terms of use</h1>"},
            {"/privacy", "<h1>Privacy</h1>"},
    };
    for (const auto& [path, heading] : cases) {
        auto res = call(http::Verb::get, path);
        EXPECT_EQ(res.result(), http::Status::ok) << path;
        EXPECT_NE(res.body().find(heading), std::string::npos) << path;
        EXPECT_NE(std::string(res["Content-Security-Policy"]).find("default-src 'none'"), std::string::npos);
    }
    // /terms/more is not a product page, so it falls through to the web application's index.html
    // like any other app route.
    EXPECT_EQ(call(http::Verb::get, "/terms/more").body(), "<!doctype html>") << "only the exact paths";
}

TEST_F(ApplicationTest, TheReleaseFeedIsItsFolderOrAnEmptyFeed) {
    // At this point there is no releases folder, so the reply is put together by the application:
    // its own version "0.4.0" from the parts, and no platforms.
    auto empty = call(http::Verb::get, "/releases/latest.json");
    EXPECT_EQ(empty.result(), http::Status::ok);
    EXPECT_EQ(json::parse(empty.body()),
              (json{{"version", "0.4.0"}, {"notes", ""}, {"pub_date", nullptr}, {"platforms", json::object()}}))
            << "this version, nothing to install";
    EXPECT_EQ(call(http::Verb::get, "/releases/penwold-0.5.0.tar.gz").result(), http::Status::not_found)
            << "no fall back to the page";

    // The folder is filled while the same application is running, so what follows also proves that
    // it is looked up per request and not once at the start.
    dir.write("releases/latest.json", R"({"version":"0.5.0"})");
    dir.write("releases/penwold-0.5.0.tar.gz", "archive bytes");
    // Lies next to the releases folder, where "../secret.txt" would lead. Because the file exists,
    // a 404 below means the path was refused and not merely that nothing was found.
    dir.write("secret.txt", "outside");
    EXPECT_EQ(call(http::Verb::get, "/releases/latest.json").body(), R"({"version":"0.5.0"})");
    EXPECT_EQ(call(http::Verb::get, "/releases/penwold-0.5.0.tar.gz").body(), "archive bytes");
    // Three ways out of the folder: a plain "..", the same with its dots percent-encoded, and a
    // double slash that leaves "/etc/passwd" after the prefix. Joining an absolute path like that
    // with std::filesystem would drop the folder altogether.
    for (const char* outside : {"/releases/../secret.txt", "/releases/%2e%2e/secret.txt", "/releases//etc/passwd"})
        EXPECT_EQ(call(http::Verb::get, outside).result(), http::Status::not_found) << outside;
}

TEST_F(ApplicationTest, HostRefusalComesBeforeEverything) {
    // Built by hand because call() always sends the accepted host. The target is the one path the
    // accounts hook would answer, so an empty list afterwards shows that the host check ran first.
    http::Request r{http::Verb::post, "/oauth/token", 11};
    r.set(http::beast_http::field::host, "rebound.example:5290");
    auto res = app->handle(r, http::Peer{"127.0.0.1"});
    EXPECT_EQ(res.result(), http::Status::misdirected_request);
    EXPECT_TRUE(account_pages_seen.empty());
}

TEST_F(ApplicationTest, WorkspacePayloadShape) {
    // A user without projects still gets every top-level key, with empty arrays and a null for the
    // settings. Comparing the whole object also catches keys that were added by accident.
    auto empty = json::parse(call(http::Verb::get, "/api/v1/workspace?lean=1", "alice").body());
    EXPECT_EQ(empty, (json{{"projects", json::array()},
                           {"userSettings", nullptr},
                           {"announcements", json::array()},
                           {"ownerId", "alice"}}));

    // The blanks around the name are there on purpose: the payload has to show "North".
    auto id = create("alice", {{"name", "  North  "}, {"kind", "nonfiction"}, {"brief", "About the north."}});
    auto payload = json::parse(call(http::Verb::get, "/api/v1/workspace?lean=1", "alice").body());
    // An ASSERT, since the next line indexes into the array.
    ASSERT_EQ(payload["projects"].size(), 1u);
    const auto& p = payload["projects"][0];
    EXPECT_EQ(p["id"], id);
    EXPECT_EQ(p["name"], "North");
    EXPECT_EQ(p["kind"], "nonfiction");
    EXPECT_EQ(p["language"], "auto");
    EXPECT_EQ(p["isSample"], false);
    for (const char* list : {"characters", "locations", "periods", "charterItems", "bibliographyItems", "annotations",
                             "checklistItems", "writingGoals"}) {
        EXPECT_TRUE(p[list].is_array() && p[list].empty()) << list;
    }
    // A new project comes with six documents, although the request only gave a brief. The brief is
    // the first of them.
    ASSERT_EQ(p["documents"].size(), 6u);
    const auto& brief = p["documents"][0];
    for (const char* key : {"id", "projectId", "parentId", "nodeKind", "systemRole", "title", "status", "sortOrder",
                            "createdAt", "updatedAt", "deletedAt", "scanState", "connectorActivity", "writingGoals",
                            "intakes", "versionCount", "preview", "metrics", "stats"})
        EXPECT_TRUE(brief.contains(key)) << key;
    EXPECT_EQ(brief["title"], "Project Brief");
    EXPECT_EQ(brief["preview"], "About the north.");
    // "About the north." is three words, and even so short a text counts as one full page.
    EXPECT_EQ(brief["stats"]["words"], 3);
    EXPECT_EQ(brief["metrics"]["pages"], 1.0);
    // This is fixed_time() as the payload writes it: UTC with three digits of milliseconds.
    EXPECT_EQ(brief["createdAt"], "2026-01-01T00:00:00.250Z");
    EXPECT_FALSE(brief.contains("contentText")) << "lean loads leave bodies out";

    // The same request without lean=1 does include the text, so its absence above is due to the
    // flag.
    auto full = json::parse(call(http::Verb::get, "/api/v1/workspace", "alice").body());
    EXPECT_EQ(full["projects"][0]["documents"][0]["contentText"], "About the north.");
}

TEST_F(ApplicationTest, OneProjectAndAnotherWritersProject) {
    auto mine = create("alice", {{"name", "Mine"}, {"kind", "fiction"}, {"brief", ""}});
    // A second project of the same account, so that a projectId filter that did nothing would
    // return two.
    create("alice", {{"name", "Other"}, {"kind", "fiction"}, {"brief", ""}});
    auto one = json::parse(call(http::Verb::get, "/api/v1/workspace?projectId=" + mine + "&lean=1", "alice").body());
    ASSERT_EQ(one["projects"].size(), 1u);
    EXPECT_EQ(one["projects"][0]["id"], mine);

    // Asking for another account's project is not an error: the reply is 200 with an empty list,
    // and nothing in it tells bob that the id exists.
    auto theirs = call(http::Verb::get, "/api/v1/workspace?projectId=" + mine + "&lean=1", "bob");
    EXPECT_EQ(theirs.result(), http::Status::ok);
    EXPECT_EQ(json::parse(theirs.body())["projects"], json::array());
    EXPECT_EQ(json::parse(call(http::Verb::get, "/api/v1/workspace?lean=1", "bob").body())["projects"], json::array());
}

TEST_F(ApplicationTest, BadInputNamesTheField) {
    struct Case {
        const char* body;
        const char* field; // nullptr: no single field is at fault
    };
    const Case cases[] = {
            {"not json", nullptr},
            {"[1,2]", nullptr},
            {R"({"kind":"fiction","brief":""})", "name"},
            {R"({"name":"   ","kind":"fiction"})", "name"},
            {R"({"name":12,"kind":"fiction"})", "name"},
            {R"({"name":"A"})", "kind"},
            {R"({"name":"A","kind":"poem"})", "kind"},
            {R"({"name":"A","kind":"FICTION"})", "kind"},
            {R"({"name":"A","kind":"fiction","brief":5})", "brief"},
    };
    // The first two bodies fail as a whole, one as invalid JSON and one as an array, so no field
    // is expected for them. In the other rows the field has to appear both under "field" and in
    // the message's text.
    for (const auto& c : cases) {
        auto res = call(http::Verb::post, "/api/v1/projects", "alice", c.body);
        EXPECT_EQ(res.result(), http::Status::bad_request) << c.body;
        auto body = json::parse(res.body());
        // A missing "error" would read as null and stop the test here, before get<std::string>()
        // could throw on it.
        ASSERT_TRUE(body["error"].is_string()) << c.body;
        if (c.field) {
            EXPECT_EQ(body["field"], c.field) << c.body;
            EXPECT_NE(body["error"].get<std::string>().find(c.field), std::string::npos) << c.body;
        }
    }
    // 201 letters with a valid kind, so the length of the name is the one thing left to refuse.
    auto long_name = json{{"name", std::string(201, 'n')}, {"kind", "fiction"}}.dump();
    EXPECT_EQ(call(http::Verb::post, "/api/v1/projects", "alice", long_name).result(), http::Status::bad_request);
    // An empty projectId is refused rather than taken as "no filter", which would have listed all
    // of the account's projects.
    auto bad_query = call(http::Verb::get, "/api/v1/workspace?projectId=&lean=1", "alice");
    EXPECT_EQ(json::parse(bad_query.body())["field"], "projectId");
    // Nothing was created by any of them.
    EXPECT_EQ(json::parse(call(http::Verb::get, "/api/v1/workspace?lean=1", "alice").body())["projects"],
              json::array());
}

} // namespace
