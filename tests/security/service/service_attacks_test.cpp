// Attacks on the running service: costly and malformed requests that once
// hung it, crashed it or answered the wrong way. Each case runs against a
// service of its own suite on an ephemeral loopback port.

#include "base/error.hpp"
#include "base/random.hpp"
#include "http/error_reply.hpp"
#include "store/database.hpp"
#include "writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penwold::testing {
namespace {

using nlohmann::json;

// One TwoWriters serves the whole suite, made before the first test and deleted after the last, so
// what one test stores is still there for the next. Tests that need documents make a project of
// their own, which keeps them apart.
class ServiceAttacks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { writers = new TwoWriters(); }
    static void TearDownTestSuite() {
        delete writers;
        writers = nullptr;
    }
    static Writer alice() { return writers->as_alice(); }
    static std::uint16_t port() { return writers->service->port(); }
    // A refusal alone does not show that the service survived it, so this sends an ordinary
    // authorised request and wants a 200.
    static void expect_alive() {
        EXPECT_EQ(alice().send(Verb::get, "/api/v1/workspace?lean=1").status, 200) << "the service stopped answering";
    }
    static TwoWriters* writers;
};
TwoWriters* ServiceAttacks::writers = nullptr;

// Without a line break, find gives npos and the whole text comes back. Callers then take substr(9,
// 3): "HTTP/1.1 " is nine characters long, so the status code sits at 9 to 11. A reply shorter
// than nine characters makes that substr throw, which fails the test.
std::string status_line(const std::string& raw) {
    return raw.substr(0, raw.find("\r\n"));
}

TEST_F(ServiceAttacks, ALargeTokenFormIsRefusedBeforeAnyWork) {
    // A token request is a few hundred bytes. 1.5 MB (150,000 pairs, which
    // a duplicate check scanning per name handles in quadratic time) is
    // refused on its head alone: the answer comes though the body is never sent.
    const std::string head = "POST /oauth/token HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1500000\r\n\r\n";
    EXPECT_EQ(status_line(raw_exchange(port(), head)).substr(9, 3), "413");

    // Under the limit, many distinct pairs are checked in one pass.
    std::string body = "grant_type=refresh_token&client_id=PenwoldDesktop01&refresh_token=x";
    // The names p0, p1 and so on are all different. The fixed part is 67 bytes, and the loop stops
    // at 15,005 bytes after adding 2,006 pairs.
    for (int i = 0; body.size() < 15000; ++i) body += "&p" + std::to_string(i) + "=1";
    HttpRequest request{Verb::post, "/oauth/token", body, {{"Content-Type", "application/x-www-form-urlencoded"}}};
    // invalid_grant concerns the refresh token, so the form itself was accepted. A pair wrongly
    // taken for a repeat would give invalid_request, as the real repeat below does.
    EXPECT_EQ(send_request(port(), request).json().value("error", ""), "invalid_grant");

    // A small form with a repeat is still refused as a repeat.
    auto repeated = http_post_form(port(), "/oauth/token",
                                   {{"grant_type", "refresh_token"},
                                    {"client_id", "PenwoldDesktop01"},
                                    {"refresh_token", "a"},
                                    {"refresh_token", "b"}});
    EXPECT_EQ(repeated.status, 400);
    EXPECT_EQ(repeated.json().value("error", ""), "invalid_request");
    expect_alive();
}

TEST_F(ServiceAttacks, AMillionNestedBracketsOnEveryJsonRouteIsRefusedAndTheServiceLives) {
    const auto w = alice();
    const std::string project = w.project("Deep");
    const std::string doc = w.node(project, "Page");
    // The brackets balance, so the text is well-formed JSON and its depth is what sets it apart.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    struct Route {
        Verb verb;
        std::string target;
        std::string field;
    };
    // Targets that name a project or document use the ones just made, so that a 404 for an unknown
    // id does not get in before the body is looked at.
    const std::vector<Route> routes = {
            {Verb::put, "/api/v1/settings", "settings"},
            {Verb::post, "/api/v1/feedback", "context"},
            {Verb::post, "/api/v1/projects", "brief"},
            {Verb::patch, "/api/v1/projects/" + project, "name"},
            {Verb::post, "/api/v1/projects/reorder", "projectIds"},
            {Verb::post, "/api/v1/projects/sample", "x"},
            {Verb::post, "/api/v1/projects/" + project + "/brief", "x"},
            {Verb::post, "/api/v1/projects/" + project + "/documents", "title"},
            {Verb::patch, "/api/v1/documents/" + doc, "title"},
            {Verb::post, "/api/v1/documents/" + doc + "/move", "parentId"},
            {Verb::post, "/api/v1/documents/reorder", "documentIds"},
            {Verb::post, "/api/v1/documents/" + doc + "/duplicate", "x"},
            {Verb::post, "/api/v1/documents/status", "documentIds"},
            {Verb::post, "/api/v1/documents/" + doc + "/synopsis", "synopsis"},
            {Verb::post, "/api/v1/documents/content", "documentIds"},
            {Verb::put, "/api/v1/documents/" + doc + "/content", "contentJson"},
            {Verb::post, "/api/v1/documents/" + doc + "/versions", "summary"},
            {Verb::post, "/api/v1/trash", "id"},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.target);
        // The body is joined as plain text, so the test itself never has to build or write out a
        // json value a million levels deep.
        HttpRequest request{route.verb,
                            route.target,
                            "{\"" + route.field + "\":" + deep + "}",
                            {{"Authorization", "Bearer " + w.token}, {"Content-Type", "application/json"}}};
        EXPECT_EQ(send_request(port(), request).status, 400);
    }
    expect_alive();
}

TEST_F(ServiceAttacks, MalformedBearerTokensAreUnauthorized) {
    // The claims are well formed and the expiry lies far ahead, which leaves the header as the
    // part that varies from case to case.
    const std::string payload =
            base::base64url_encode(R"({"iss":"x","sub":"u","azp":"c","sid":"s","exp":9999999999,"iat":1})");
    // These headers give alg or kid the wrong type, leave out kid, are not objects at all, or
    // break off before the closing brace.
    const std::vector<std::string> headers = {
            R"({"alg":5,"kid":"k"})",
            R"({"alg":null,"kid":"k"})",
            R"({"alg":"EdDSA","kid":7})",
            R"({"alg":"EdDSA","kid":null})",
            R"({"alg":["EdDSA"]})",
            R"([])",
            R"(5)",
            R"({"alg":"EdDSA")",
    };
    for (const auto& header : headers) {
        SCOPED_TRACE(header);
        // Even a header that is not JSON is encoded properly and joined into three parts, so the
        // trouble appears only once the decoded header is read.
        const std::string token = base::base64url_encode(header) + "." + payload + ".c2ln";
        EXPECT_EQ(http_get(port(), "/api/v1/workspace", token).status, 401);
        EXPECT_EQ(http_get(port(), "/oauth/userinfo", token).status, 401);
    }
}

TEST_F(ServiceAttacks, AmbiguousFramingIsRefused) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    struct Case {
        std::string name;
        std::string request;
        std::string status;
    };
    // The last case is the control. Its framing is accepted, so the request gets as far as the
    // check for a token, which it lacks, and the answer is 401. A 400 there would mean that
    // ordinary chunked bodies were refused too.
    const std::vector<Case> cases = {
            {"two Host headers", "GET /api/v1/workspace HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", "400"},
            {"gzip then chunked",
             "POST /api/v1/feedback HTTP/1.1\r\n" + host +
                     "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
             "400"},
            {"chunked twice",
             "POST /api/v1/feedback HTTP/1.1\r\n" + host +
                     "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
             "400"},
            {"identity", "POST /api/v1/feedback HTTP/1.1\r\n" + host + "Transfer-Encoding: identity\r\n\r\n", "400"},
            {"plain chunked is read",
             "POST /api/v1/feedback HTTP/1.1\r\n" + host +
                     "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
             "401"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_line(raw_exchange(port(), c.request)).substr(9, 3), c.status);
    }
}

TEST_F(ServiceAttacks, ApiTargetsWithoutTheirSlashGetTheJsonNotFound) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\nConnection: close\r\n\r\n";
    // The first three targets lack the leading slash; the last has it but names a version of the
    // API that is not served. A client of the API expects JSON for all four, so an HTML page is a
    // failure even with the right status.
    for (const std::string target : {"api/v1/workspace", "api", "api/", "/api/v2/x"}) {
        SCOPED_TRACE(target);
        const std::string raw = raw_exchange(port(), "GET " + target + " HTTP/1.1\r\n" + host);
        EXPECT_EQ(status_line(raw).substr(9, 3), "404");
        EXPECT_NE(raw.find("application/json"), std::string::npos);
        EXPECT_EQ(raw.find("<html"), std::string::npos);
    }
}

TEST_F(ServiceAttacks, ControlCharactersStayOutOfNamesAndNotes) {
    const auto w = alice();
    const std::string project = w.project("Controls");
    const std::string doc = w.node(project, "Page");
    struct Case {
        std::string target;
        json body;
        int status;
    };
    // The rules differ by field: a title may hold a tab but no line break, while a synopsis may
    // hold a line break. The first title is given its length of 3, because a string built from the
    // bare literal would end at the zero byte.
    const std::vector<Case> cases = {
            {"/api/v1/documents/" + doc, {{"title", std::string("a\0b", 3)}}, 400},
            {"/api/v1/documents/" + doc, {{"title", "two\nlines"}}, 400},
            {"/api/v1/documents/" + doc, {{"title", "bell\x07"}}, 400},
            {"/api/v1/documents/" + doc, {{"title", "tab\tkept"}}, 200},
            {"/api/v1/documents/" + doc,
             {{"title", "\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"}},
             200}, // RLM + Hebrew
            {"/api/v1/projects/" + project, {{"name", "esc\x1b[31m"}}, 400},
            {"/api/v1/documents/" + doc + "/synopsis", {{"synopsis", "line one\nline two"}}, 200},
            {"/api/v1/documents/" + doc + "/synopsis", {{"synopsis", "nul\x01"}}, 400},
            {"/api/v1/documents/" + doc + "/versions", {{"summary", "back\x08space"}}, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body.dump());
        // Synopsis and versions targets take a POST; the plain document and project targets are
        // changed with PATCH.
        const Verb verb =
                c.target.find("synopsis") != std::string::npos || c.target.find("versions") != std::string::npos
                        ? Verb::post
                        : Verb::patch;
        const auto reply = w.send(verb, c.target, c.body);
        // Only the first digit is compared, so an expected 200 is also met by a 201 or a 204.
        EXPECT_EQ(reply.status / 100, c.status / 100) << reply.body;
        // Each body has a single key, so begin() is the field at fault: for a bad title the reply
        // has to name title.
        if (c.status == 400) EXPECT_EQ(reply.json().value("field", ""), c.body.begin().key());
    }
}

TEST_F(ServiceAttacks, AnIdRepeatedInABatchCountsOnce) {
    const auto w = alice();
    const std::string project = w.project("Batch");
    const std::string a = w.node(project, "A"), b = w.node(project, "B");
    json ids = json::array();
    // 4,999 copies of one id and a single other make 5,000 entries but two documents, so updated
    // has to be 2. Counting entries would give 5,000.
    for (int i = 0; i < 4999; ++i) ids.push_back(a);
    ids.push_back(b);
    auto reply = w.ok(Verb::post, "/api/v1/documents/status", json{{"documentIds", ids}, {"status", "canon"}});
    EXPECT_EQ(reply.value("updated", 0), 2);
}

// A full disk: SQLite's page cap stands in for the disk (the same
// SQLITE_FULL), and the error is the writer's "keep it and try later".
TEST(StorageFull, AWriteThatFindsNoRoomIsStorageFullNotAFault) {
    TempFolder folder;
    auto db = store::Database::open((folder.path() / "full.sqlite3").string());
    db->exec("CREATE TABLE t (v TEXT)");
    // The table is made first, so that the cap is met by an insert inside the try block. At
    // SQLite's default page size of 4,096 bytes, eight pages are 32 KB, and rows of 4,000
    // characters fill them within the first ten inserts.
    db->exec("PRAGMA max_page_count = 8");
    try {
        for (int i = 0; i < 1000; ++i) {
            store::Database::Transaction tx(*db);
            db->prepare("INSERT INTO t VALUES (?1)").bind(1, std::string(4000, 'x')).run();
            tx.commit();
        }
        // Reached only if all 1,000 inserts succeed, in which case the test would have proved
        // nothing.
        FAIL() << "the cap was never reached";
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), base::ErrorKind::storage_full) << e.what();
        // The kind has to reach the client as 507, which a writer's program can tell apart from a
        // general server error.
        EXPECT_EQ(http::status_of(e.kind()), http::Status::insufficient_storage);
    }
}

} // namespace
} // namespace penwold::testing

namespace penwold::testing {
namespace {

// Small limits, so a test reaches them in a few requests.
TEST(TreeLimits, DepthAndSizeAreRefusedWithTheFieldAtFault) {
    // The limits are passed in the environment of the service process, so this test starts a
    // service of its own instead of sharing the suite's.
    TwoWriters writers([](ServiceProcess::Options& o) {
        o.env["PENWOLD_SERVICE_MAX_TREE_DEPTH"] = "4";
        o.env["PENWOLD_SERVICE_MAX_NODES_PER_PROJECT"] = "40";
    });
    const auto w = writers.as_alice();
    const std::string project = w.project("Limits");
    // Four folders deep is allowed, a fifth level is not.
    nlohmann::json parent = nullptr;
    std::vector<std::string> chain;
    for (int i = 0; i < 4; ++i) {
        // A null parent puts the first folder at the top of the project, and each later one goes
        // inside the folder before it. chain[0] is therefore level 1 and chain[3] level 4, the
        // deepest allowed.
        chain.push_back(w.node(project, "Level " + std::to_string(i + 1), "folder", parent));
        parent = chain.back();
    }
    auto deeper = w.send(Verb::post, "/api/v1/projects/" + project + "/documents",
                         nlohmann::json{{"parentId", chain.back()}, {"title", "Too deep"}, {"nodeKind", "document"}});
    EXPECT_EQ(deeper.status, 400);
    EXPECT_EQ(deeper.json().value("field", ""), "parentId");

    // A two-level subtree under level 3 would reach level 5.
    const std::string top = w.node(project, "Top", "folder");
    w.node(project, "Inside", "document", top);
    auto move = w.send(Verb::post, "/api/v1/documents/" + top + "/move", nlohmann::json{{"parentId", chain[2]}});
    EXPECT_EQ(move.status, 400);
    EXPECT_EQ(move.json().value("field", ""), "parentId");
    // Under level 2 the folder lands on level 3 and its document on level 4, which just fits. This
    // shows that the whole subtree is measured and that the refused move did not leave the folder
    // stuck.
    EXPECT_EQ(w.send(Verb::post, "/api/v1/documents/" + top + "/move", nlohmann::json{{"parentId", chain[1]}}).status,
              200);

    // Fill the project to its size; one more, or a copy, is refused.
    while (w.documents(project).size() < 40) w.node(project, "Filler");
    auto more = w.send(Verb::post, "/api/v1/projects/" + project + "/documents",
                       nlohmann::json{{"title", "One more"}, {"nodeKind", "document"}});
    EXPECT_EQ(more.status, 400);
    EXPECT_EQ(more.json().value("field", ""), "projectId");
    // The project is still at 40 here, since the document before was refused. The field at fault
    // differs: a new document points to projectId, a copy to documentId.
    auto copy = w.send(Verb::post, "/api/v1/documents/" + top + "/duplicate", nlohmann::json::object());
    EXPECT_EQ(copy.status, 400);
    EXPECT_EQ(copy.json().value("field", ""), "documentId");
}

} // namespace
} // namespace penwold::testing

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

namespace penwold::testing {
namespace {

namespace asio = boost::asio;

// Connects with a blocking call that throws on failure. The socket stays tied to io, so the
// io_context has to outlive it.
asio::ip::tcp::socket connect_to(asio::io_context& io, std::uint16_t port) {
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    return socket;
}

// The first bytes of an answer within `ms`, or "" when none came.
std::string answer_within(asio::ip::tcp::socket& socket, int ms) {
    // Splits the wait into seconds and microseconds: 500 becomes 0 and 500,000, and 5000 becomes 5
    // and 0. A wait of 0 would mean no timeout at all, so ms has to be above zero.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buffer[64];
    // recv itself: Asio's blocking read waits on past the socket's timeout.
    const ssize_t n = ::recv(socket.native_handle(), buffer, sizeof buffer, 0);
    // A close, an error and a timeout all give the empty string. One read of up to 64 bytes is
    // enough for the status line the test looks at.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(ConnectionCap, BeyondTheCapANewConnectionWaitsUntilOneCloses) {
    TempFolder data;
    ServiceProcess service({data.path(), std::nullopt, {}, {{"PENWOLD_SERVICE_MAX_CONNECTIONS", "3"}}});
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> silent;
    // These three send nothing and simply hold their places, which uses up the cap of three.
    for (int i = 0; i < 3; ++i) silent.push_back(connect_to(io, service.port()));
    // Accepted only once a place is free (the kernel's backlog holds it meanwhile).
    auto late = connect_to(io, service.port());
    const std::string request = "GET /api/v1 HTTP/1.1\r\nHost: " + service.authority() + "\r\n\r\n";
    // The kernel completes the connection and keeps these bytes, so the write succeeds before the
    // service has accepted anything. The request is not sent again later.
    asio::write(late, asio::buffer(request));
    EXPECT_EQ(answer_within(late, 500), "") << "a fourth connection was served past a cap of three";
    silent.front().close();
    // The 401 is the normal answer to a request without a token, and it shows that the waiting
    // connection was taken up once a place came free.
    EXPECT_EQ(answer_within(late, 5000).substr(0, 12), "HTTP/1.1 401");
}

} // namespace
} // namespace penwold::testing
