// The workspace routes and the hardening checks over real HTTP, against a
// started service with a temporary data folder.

#include "writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace penwold::testing;
using nlohmann::json;

namespace {

// The tests share one running service and its database, so projects alice creates in one test are
// still there in the next. For that reason they look projects up by id, and the test that needs an
// empty workspace creates an account of its own. The pointers are static because the suite-level
// set-up and tear-down are static too.
class WorkspaceHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder is filled before the service starts, and the options callback below reads web
        // through the static member, so web has to be set before TwoWriters is constructed.
        web = new TempFolder();
        std::ofstream(web->path() / "index.html") << "<!doctype html><title>Penwold</title>";
        std::filesystem::create_directories(web->path() / "assets");
        std::ofstream(web->path() / "assets" / "app.css") << "body{}";
        shared = new TwoWriters([](ServiceProcess::Options& options) {
            options.public_origin = "http://penwold.test:5290";
            options.env["PENWOLD_SERVICE_WEB_ROOT"] = web->path().string();
        });
        service = shared->service.get();
        alice = &shared->alice;
        bob = &shared->bob;
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up, so the web folder outlives the object that holds the
        // service configured to read from it. The service, alice and bob pointers dangle after
        // this.
        delete shared;
        delete web;
    }
    static std::uint16_t port() { return service->port(); }

    static TempFolder* web;
    static TwoWriters* shared;
    // Views into `shared`.
    static ServiceProcess* service;
    static const TestAccount* alice;
    static const TestAccount* bob;
};
TempFolder* WorkspaceHttp::web = nullptr;
TwoWriters* WorkspaceHttp::shared = nullptr;
ServiceProcess* WorkspaceHttp::service = nullptr;
const TestAccount* WorkspaceHttp::alice = nullptr;
const TestAccount* WorkspaceHttp::bob = nullptr;

TEST_F(WorkspaceHttp, PayloadShapeForAWriterWithoutProjects) {
    // A fresh account rather than alice or bob, since the project list must be empty whatever
    // order the tests run in.
    auto carol = create_test_account(*service, "carol@example.com");
    auto reply = http_get(port(), "/api/v1/workspace?lean=1", carol.access_token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "application/json");
    auto payload = reply.json();
    EXPECT_EQ(payload["projects"], json::array());
    EXPECT_TRUE(payload["userSettings"].is_null());
    EXPECT_EQ(payload["announcements"], json::array());
    EXPECT_EQ(payload["ownerId"], carol.user_id);
}

TEST_F(WorkspaceHttp, CreatedProjectComesBackWithBriefAndSystemFolders) {
    auto created = http_post_json(
            port(), "/api/v1/projects",
            {{"name", "Salt and Iron"}, {"kind", "fiction"}, {"brief", "A smuggler's daughter.\n\nSet on the coast."}},
            alice->access_token);
    // Integer division accepts any 2xx: 200 and 201 both give 2.
    ASSERT_EQ(created.status / 100, 2) << created.body;
    // The body is a bare JSON string holding the new id, not an object.
    ASSERT_TRUE(created.json().is_string());
    const std::string id = created.json().get<std::string>();
    EXPECT_GE(id.size(), 16u);

    auto reply = http_get(port(), "/api/v1/workspace?projectId=" + id + "&lean=1", alice->access_token);
    ASSERT_EQ(reply.status, 200);
    // This has to be a copy: json() returns a temporary, and both p and the brief pointer below
    // refer into projects until the end of the test.
    const json projects = reply.json()["projects"];
    ASSERT_EQ(projects.size(), 1u);
    const auto& p = projects[0];
    EXPECT_EQ(p["id"], id);
    EXPECT_EQ(p["name"], "Salt and Iron");
    EXPECT_EQ(p["kind"], "fiction");
    for (const char* list : {"characters", "locations", "periods", "charterItems", "bibliographyItems", "annotations",
                             "checklistItems", "writingGoals"})
        EXPECT_EQ(p[list], json::array()) << list;

    const json* brief = nullptr;
    std::set<std::string> roles;
    // These checks hold for folders and the brief alike: a new project is flat, with no node that
    // has a parent.
    for (const auto& node : p["documents"]) {
        EXPECT_EQ(node["projectId"], id);
        EXPECT_TRUE(node["parentId"].is_null());
        // Timestamps are ISO-8601 UTC with milliseconds.
        EXPECT_EQ(node["createdAt"].get<std::string>().size(), 24u);
        // The 24 characters are 10 for the date, 1 for the T, 12 for a time such as 03:04:05.678
        // and 1 for this Z.
        EXPECT_EQ(node["createdAt"].get<std::string>().back(), 'Z');
        if (node["title"] == "Project Brief") brief = &node;
        if (!node["systemRole"].is_null()) {
            EXPECT_EQ(node["nodeKind"], "folder");
            roles.insert(node["systemRole"].get<std::string>());
        }
    }
    // An ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(brief, nullptr);
    EXPECT_EQ((*brief)["nodeKind"], "document");
    // The blank line between the two paragraphs becomes a single space in the preview. The text
    // counts as 3 words plus 4, hence 7 words in 2 paragraphs below.
    EXPECT_EQ((*brief)["preview"], "A smuggler's daughter. Set on the coast.");
    EXPECT_EQ((*brief)["stats"]["paragraphs"], 2);
    EXPECT_EQ((*brief)["metrics"]["words"], 7);
    EXPECT_EQ(roles, (std::set<std::string>{"characters", "locations", "periods", "charter", "sources"}));
    // Five role folders and the brief. The set above would merge two folders with the same role,
    // so this count is what catches a duplicate.
    EXPECT_EQ(p["documents"].size(), 6u);
}

TEST_F(WorkspaceHttp, AnotherWriterCannotSeeTheProject) {
    auto created = http_post_json(port(), "/api/v1/projects", {{"name", "Private"}, {"kind", "other"}, {"brief", ""}},
                                  alice->access_token);
    ASSERT_EQ(created.status / 100, 2);
    const std::string id = created.json().get<std::string>();

    auto one = http_get(port(), "/api/v1/workspace?projectId=" + id + "&lean=1", bob->access_token);
    ASSERT_EQ(one.status, 200);
    // A foreign project id gives 200 with an empty list, not an error.
    EXPECT_EQ(one.json()["projects"], json::array());
    const json all = http_get(port(), "/api/v1/workspace?lean=1", bob->access_token).json();
    // Compares ids instead of expecting an empty list, so the check holds even when bob has
    // projects of his own.
    for (const auto& p : all["projects"]) EXPECT_NE(p["id"], id);
    // Unknown project routes answer 404, not 403, whoever asks.
    EXPECT_EQ(http_get(port(), "/api/v1/projects/" + id + "/pulse", bob->access_token).status, 404);
}

TEST_F(WorkspaceHttp, BadInputIsRefusedNamingTheField) {
    struct Case {
        json body;
        const char* field;
    };
    // Name is missing, then empty; kind is an unknown word; brief has the wrong JSON type. The
    // second and third bodies have no brief either, yet the field expected in the reply is name
    // and kind.
    const Case cases[] = {
            {{{"kind", "fiction"}, {"brief", ""}}, "name"},
            {{{"name", ""}, {"kind", "fiction"}}, "name"},
            {{{"name", "X"}, {"kind", "opera"}}, "kind"},
            {{{"name", "X"}, {"kind", "fiction"}, {"brief", json::array()}}, "brief"},
    };
    for (const auto& c : cases) {
        auto reply = http_post_json(port(), "/api/v1/projects", c.body, alice->access_token);
        EXPECT_EQ(reply.status, 400) << c.body;
        EXPECT_EQ(reply.json()["field"], c.field) << c.body;
    }
}

TEST_F(WorkspaceHttp, EveryBadBearerGets401Json) {
    const std::string good = alice->access_token;
    std::string tampered = good;
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        // nullopt sends no Authorization header at all, while an empty string sends the header
        // with an empty value. Both must end in 401.
        std::optional<std::string> authorization;
    };
    const Case cases[] = {
            {"missing", std::nullopt},
            {"empty", std::string("")},
            {"wrong scheme", "Basic " + good},
            {"no token", std::string("Bearer ")},
            {"not a JWT", std::string("Bearer abc.def")},
            {"tampered signature", "Bearer " + tampered},
    };
    for (const auto& c : cases) {
        HttpRequest r;
        r.target = "/api/v1/workspace?lean=1";
        if (c.authorization) r.headers.emplace_back("Authorization", *c.authorization);
        auto reply = send_request(port(), r);
        EXPECT_EQ(reply.status, 401) << c.what;
        // json() throws when the body does not parse, so a plain-text or HTML error page fails
        // here as well.
        EXPECT_TRUE(reply.json()["error"].is_string()) << c.what;
    }
}

TEST_F(WorkspaceHttp, HostHeaderRefusal) {
    struct Case {
        std::string host;
        int status;
    };
    // Host is matched as name and port together. The loopback names go with the port the service
    // listens on, and the public name goes with 5290 from public_origin. The last two rows pair a
    // known name with the wrong port and expect 421.
    const Case cases[] = {
            {service->authority(), 200},
            {"localhost:" + std::to_string(port()), 200},
            {"penwold.test:5290", 200},
            {"rebind.attacker.example:" + std::to_string(port()), 421},
            {"penwold.test:" + std::to_string(port()), 421},
            {"127.0.0.1:1", 421},
    };
    for (const auto& c : cases) {
        HttpRequest r;
        r.target = "/api/v1/workspace?lean=1";
        // Giving Host here keeps send_request from adding its default.
        r.headers = {{"Host", c.host}, {"Authorization", "Bearer " + alice->access_token}};
        EXPECT_EQ(send_request(port(), r).status, c.status) << c.host;
    }
}

// The bearer token is alice's own and the body is well formed, so what is left to refuse is the
// cookie sent along with an Origin other than the service's public one.
TEST_F(WorkspaceHttp, CookieWriteFromAForeignOriginIsRefused) {
    HttpRequest r;
    r.verb = Verb::post;
    r.target = "/api/v1/projects";
    r.body = R"({"name":"Forged","kind":"fiction","brief":""})";
    r.headers = {{"Authorization", "Bearer " + alice->access_token},
                 {"Cookie", "penwold_session=x"},
                 {"Origin", "http://evil.example"},
                 {"Content-Type", "application/json"}};
    EXPECT_EQ(send_request(port(), r).status, 403);
}

TEST_F(WorkspaceHttp, WebBuildIsServedWithPolicyAndNoCors) {
    struct Case {
        const char* target;
        const char* content_type;
    };
    // The query string does not affect which file is found. The last target has no file behind it
    // and still expects HTML with status 200, so that a route of the web app can be opened
    // directly.
    const Case cases[] = {
            {"/", "text/html; charset=utf-8"},
            {"/index.html?x=1", "text/html; charset=utf-8"},
            {"/assets/app.css", "text/css; charset=utf-8"},
            {"/some/app/route", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        HttpRequest r;
        r.target = c.target;
        // A foreign Origin is sent so that a service answering cross-origin requests would have
        // reason to add the header that must be absent below.
        r.headers = {{"Origin", "http://elsewhere.example"}};
        auto reply = send_request(port(), r);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.header("content-type"), c.content_type) << c.target;
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(reply.header("content-security-policy")) << c.target;
        EXPECT_NE(reply.header("content-security-policy")->find("script-src 'self'"), std::string::npos);
        EXPECT_FALSE(reply.header("access-control-allow-origin")) << c.target;
    }
    // The client sends the target unchanged, so the dots reach the service. Unlike an unknown app
    // route, this path must not get the HTML page with 200.
    EXPECT_EQ(http_get(port(), "/../../etc/passwd").status, 404);
}

} // namespace
