// The authorization server inside the running service, over real HTTP on
// loopback: the redirect and PKCE matrix, code reuse, bearer refusals on
// the API, and the web client's refresh cookie through the service's
// request guards.

#include "http_client.hpp"
#include "service_process.hpp"

#include "auth/crypto.hpp"
#include "http/form.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace penwold::auth {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::ServiceProcess;
using testing::Verb;

// Walks the authorization-code flow with PKCE from the account page to a token and on to the API.
// A test builds the request parameters, hands them to create_account_through_page(), takes the
// code from the redirect with location_query() and trades it through exchange(). The same Browser
// must be used throughout, since it carries the cookies from one step to the next. All tests share
// the one process held by Service, and keep apart by using their own Browser, Pkce pair and random
// email.
constexpr const char* kDesktop = "PenwoldDesktop01";
// In these tests the web client returns to the service's own origin and gets its refresh token as
// a cookie.
constexpr const char* kWeb = "PenwoldWebApp001";

// One started service for the whole file: each test uses fresh browsers.
class Service : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite. It makes a new fixture object
    // for each test, so the shared process has to sit in static members.
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder();
        // Every test makes its own account from 127.0.0.1: no creation limits.
        service_ = new ServiceProcess(
                ServiceProcess::Options{folder_->path(),
                                        std::nullopt,
                                        {},
                                        {{"PENWOLD_SERVICE_ACCOUNT_CREATION_PER_ADDRESS_PER_HOUR", "0"},
                                         {"PENWOLD_SERVICE_ACCOUNT_CREATION_PER_MINUTE", "0"}}});
    }
    // The service goes first, because it was started on the folder and must not outlive it.
    static void TearDownTestSuite() {
        delete service_;
        delete folder_;
    }
    static std::uint16_t port() { return service_->port(); }
    static std::string origin() { return "http://" + service_->authority(); }
    static testing::TempFolder* folder_;
    static ServiceProcess* service_;
};
// Static members need a definition outside the class. Both stay null until SetUpTestSuite has run.
testing::TempFolder* Service::folder_ = nullptr;
ServiceProcess* Service::service_ = nullptr;

// A browser over HTTP: follows nothing by itself, keeps cookies.
struct Browser {
    std::uint16_t port;
    std::string origin;
    std::map<std::string, std::string> cookies;

    // Adds the stored cookies to the request and updates them from the reply, so a chain of calls
    // behaves like one session. Headers are taken by value because the method appends to them.
    HttpReply send(Verb verb, const std::string& target, const std::string& body = {},
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpRequest request;
        request.verb = verb;
        request.target = target;
        request.body = body;
        std::string jar;
        // Joins the cookies as "a=1; b=2". Path and other attributes are not kept, so every stored
        // cookie goes to every target.
        for (auto& [n, v] : cookies) jar += (jar.empty() ? "" : "; ") + n + "=" + v;
        if (!jar.empty()) headers.emplace_back("Cookie", jar);
        // Every post is marked as a form sent from this browser's own origin. A request from
        // elsewhere has to be built without this method.
        if (verb == Verb::post) {
            headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
            headers.emplace_back("Origin", origin); // what a browser sends with a form post
        }
        request.headers = std::move(headers);
        HttpReply reply = testing::send_request(port, request);
        for (auto& c : reply.headers_named("set-cookie")) {
            // For "sid=abc; Path=/" the positions are 3 and 7, so the name is "sid" and the value
            // is the 7 - 3 - 1 = 3 characters "abc". With no semicolon the length becomes huge and
            // substr stops at the end of the text.
            auto eq = c.find('='), semi = c.find(';');
            auto name = c.substr(0, eq);
            // Max-Age=0 is how a server deletes a cookie, so it is dropped here and not stored
            // with an empty value.
            if (c.find("Max-Age=0") != std::string::npos)
                cookies.erase(name);
            else
                cookies[name] = c.substr(eq + 1, semi - eq - 1);
        }
        return reply;
    }
    HttpReply post(const std::string& target, const http::Pairs& fields) {
        return send(Verb::post, target, http::encode_form(fields));
    }
};

// Finds the value only when it directly follows the name attribute in the page, and returns an
// empty string otherwise. The name goes into the pattern unescaped, so it must hold no regex
// characters, and HTML entities in the value are not decoded.
std::string hidden_value(const std::string& html, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(html, m, std::regex("name=\"" + name + "\" value=\"([^\"]*)\""))) return {};
    return m[1];
}

// A missing or unreadable Location header gives an empty form, so the caller's own checks fail on
// the absent fields.
http::Form location_query(const HttpReply& reply) {
    return http::parse_target_query(reply.header("location").value_or("")).value_or(http::Form());
}

// Members are initialised in the order they are declared, so the verifier must stay above the
// challenge computed from it. Every new object holds a fresh pair.
struct Pkce {
    std::string verifier = base::random_token();
    std::string challenge = s256_challenge(verifier);
};

// Creates an account on the page (allowing a desktop client on the
// consent page that follows) and answers the reply carrying the code.
HttpReply create_account_through_page(Browser& browser, const http::Pairs& params, const std::string& email) {
    HttpReply page = browser.send(Verb::get, "/oauth/create-account?" + http::encode_form(params));
    // A redirect or an error page at this first step is the result itself, and the refusal cases
    // of the matrix can examine it directly.
    if (page.status != 200) return page;
    http::Pairs form = {{"csrf_token", hidden_value(page.body, "csrf_token")}};
    // The authorization parameters are sent again with the form, so the post carries the whole
    // request and not just the account's details.
    for (auto& p : params) form.push_back(p);
    form.insert(form.end(), {{"name", "Test Writer"}, {"email", email}, {"password", "a long password"}});
    HttpReply created = browser.post("/oauth/create-account", form);
    // Without a consent form on the page the flow is over, by a redirect or an error, and that
    // reply is handed back unchanged.
    if (created.status != 200 || created.body.find("action=\"/oauth/consent\"") == std::string::npos) return created;
    // The token is read from the consent page just received, not reused from the first form.
    http::Pairs consent = {{"csrf_token", hidden_value(created.body, "csrf_token")}, {"decision", "allow"}};
    for (auto& p : params) consent.push_back(p);
    return browser.post("/oauth/consent", consent);
}

// Trades a code for tokens. The redirect address and client must be the ones the code was
// requested with, so a test that wants one fault changes only that argument.
HttpReply exchange(Browser& browser, const std::string& code, const std::string& redirect_uri,
                   const std::string& verifier, const std::string& client = kDesktop) {
    return browser.post("/oauth/token", {{"grant_type", "authorization_code"},
                                         {"code", code},
                                         {"redirect_uri", redirect_uri},
                                         {"client_id", client},
                                         {"code_verifier", verifier}});
}

// All tests create accounts in the same running service, so a fixed address would clash with an
// earlier one.
std::string unique_email() {
    return "w" + base::random_token().substr(0, 10) + "@example.com";
}

TEST_F(Service, RedirectAndPkceMatrixOverHttp) {
    // The four outcomes are a code that yields a token, a 400 page with no redirect, a redirect
    // carrying an error, and a code that is issued but refused at the token endpoint.
    enum class Expect { accepted, error_page, error_redirect, grant_refused };
    struct Case {
        const char* name;
        std::string redirect_uri;
        std::optional<std::string> method;
        bool challenge;
        bool wrong_verifier;
        Expect expect;
    } cases[] = {
            {"port 5280", "http://127.0.0.1:5280/callback", "S256", true, false, Expect::accepted},
            {"any port", "http://127.0.0.1:61000/callback", "S256", true, false, Expect::accepted},
            {"localhost", "http://localhost:5280/callback", "S256", true, false, Expect::error_page},
            {"another host", "http://192.168.1.4:5280/callback", "S256", true, false, Expect::error_page},
            {"another path", "http://127.0.0.1:5280/done", "S256", true, false, Expect::error_page},
            {"another scheme", "https://127.0.0.1:5280/callback", "S256", true, false, Expect::error_page},
            {"missing challenge", "http://127.0.0.1:5280/callback", "S256", false, false, Expect::error_redirect},
            {"plain", "http://127.0.0.1:5280/callback", "plain", true, false, Expect::error_redirect},
            {"wrong verifier", "http://127.0.0.1:5280/callback", "S256", true, true, Expect::grant_refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Browser browser{port(), origin()};
        Pkce pkce;
        // Holds a slash, a plus, an ampersand, an equals sign and often blanks, so it only comes
        // back equal if it is encoded and decoded properly on the way.
        const std::string state = "s/" + std::string(c.name) + "+&=";
        http::Pairs params = {{"response_type", "code"},
                              {"client_id", kDesktop},
                              {"redirect_uri", c.redirect_uri},
                              {"scope", "openid profile email offline_access"},
                              {"state", state}};
        // For "plain" the challenge is the verifier itself, as that method defines it. The request
        // is consistent, so it is the method alone that gets refused.
        if (c.challenge) params.emplace_back("code_challenge", c.method == "plain" ? pkce.verifier : pkce.challenge);
        if (c.method) params.emplace_back("code_challenge_method", *c.method);
        HttpReply reply = create_account_through_page(browser, params, unique_email());
        switch (c.expect) {
        case Expect::error_page:
            EXPECT_EQ(reply.status, 400);
            // An address that was not accepted must not be redirected to, not even with an error.
            EXPECT_FALSE(reply.header("location"));
            break;
        case Expect::error_redirect:
            // Here the redirect address is valid, so the client is told through it, with its state
            // returned. Errors come as 302, while a code comes as 303.
            ASSERT_EQ(reply.status, 302);
            EXPECT_EQ(location_query(reply).get("error"), "invalid_request");
            EXPECT_EQ(location_query(reply).get("state"), state);
            break;
        case Expect::accepted:
        case Expect::grant_refused: {
            ASSERT_EQ(reply.status, 303) << reply.body;
            // The address must come back exactly as asked, including a port such as 61000.
            EXPECT_EQ(reply.header("location").value_or("").rfind(c.redirect_uri + "?", 0), 0u);
            auto q = location_query(reply);
            EXPECT_EQ(q.get("state"), state);
            // A second Pkce has an unrelated verifier. The code, address and client are still
            // right, so the 400 can only come from the verifier.
            HttpReply token = exchange(browser, q.value("code"), c.redirect_uri,
                                       c.wrong_verifier ? Pkce().verifier : pkce.verifier);
            EXPECT_EQ(token.status, c.expect == Expect::accepted ? 200 : 400) << token.body;
        }
        }
    }
}

TEST_F(Service, CodeReuseRevokesItsTokensOnTheApi) {
    Browser browser{port(), origin()};
    Pkce pkce;
    const std::string callback = "http://127.0.0.1:5281/callback";
    http::Pairs params = {{"response_type", "code"},
                          {"client_id", kDesktop},
                          {"redirect_uri", callback},
                          {"scope", "openid profile email offline_access"},
                          {"state", "x"},
                          {"code_challenge", pkce.challenge},
                          {"code_challenge_method", "S256"}};
    HttpReply reply = create_account_through_page(browser, params, unique_email());
    ASSERT_EQ(reply.status, 303);
    auto code = location_query(reply).value("code");
    HttpReply first = exchange(browser, code, callback, pkce.verifier);
    ASSERT_EQ(first.status, 200);
    auto access = first.json()["access_token"].get<std::string>();
    // The token has to work before the reuse, or the 401 at the end would prove nothing.
    EXPECT_EQ(testing::http_get(port(), "/api/v1/workspace?lean=1", access).status, 200);

    // The same request again, with the right verifier, so the only thing wrong is that the code
    // has been spent.
    HttpReply second = exchange(browser, code, callback, pkce.verifier);
    EXPECT_EQ(second.status, 400);
    EXPECT_EQ(second.json()["error"], "invalid_grant");
    // The token from the first, valid exchange is dead as well: reusing a code revokes what it
    // gave out.
    HttpReply api = testing::http_get(port(), "/api/v1/workspace?lean=1", access);
    EXPECT_EQ(api.status, 401);
    EXPECT_TRUE(api.json()["error"].is_string());
}

TEST_F(Service, ApiRefusesEveryBadBearer) {
    Browser browser{port(), origin()};
    Pkce pkce;
    const std::string callback = "http://127.0.0.1:5282/callback";
    // Scope and state are left out here, and a code is still expected.
    http::Pairs params = {{"response_type", "code"},
                          {"client_id", kDesktop},
                          {"redirect_uri", callback},
                          {"code_challenge", pkce.challenge},
                          {"code_challenge_method", "S256"}};
    HttpReply reply = create_account_through_page(browser, params, unique_email());
    ASSERT_EQ(reply.status, 303);
    auto good = exchange(browser, location_query(reply).value("code"), callback, pkce.verifier)
                        .json()["access_token"]
                        .get<std::string>();
    std::string tampered = good;
    // Changes one character and is sure to change it: an "a" becomes "b", and anything else
    // becomes "a". It is not the last character, because in base64url text that one can hold
    // unused bits and a change may decode to the same bytes.
    tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        std::optional<std::string> authorization;
    } cases[] = {
            {"missing", std::nullopt},
            {"wrong scheme", "Basic " + good},
            {"malformed", "Bearer abc.def"},
            {"bad signature", "Bearer " + tampered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.target = "/api/v1/workspace?lean=1";
        // The "missing" case sends no Authorization header at all, which differs from sending an
        // empty one.
        if (c.authorization) request.headers.emplace_back("Authorization", *c.authorization);
        HttpReply api = testing::send_request(port(), request);
        EXPECT_EQ(api.status, 401);
        EXPECT_TRUE(api.json()["error"].is_string());
    }
    // The untouched token still works after the refusals, so those came from the altered headers
    // and not from an expired or revoked token.
    EXPECT_EQ(testing::http_get(port(), "/api/v1/workspace?lean=1", good).status, 200);
}

TEST_F(Service, WebClientRefreshesThroughItsCookie) {
    Browser browser{port(), origin()};
    Pkce pkce;
    // Taken from the running service, since its port is only known once it has started.
    const std::string callback = origin() + "/callback";
    http::Pairs params = {{"response_type", "code"},
                          {"client_id", kWeb},
                          {"redirect_uri", callback},
                          {"scope", "openid profile email offline_access"},
                          {"state", "web"},
                          {"code_challenge", pkce.challenge},
                          {"code_challenge_method", "S256"}};
    HttpReply reply = create_account_through_page(browser, params, unique_email());
    ASSERT_EQ(reply.status, 303);
    HttpReply first = exchange(browser, location_query(reply).value("code"), callback, pkce.verifier, kWeb);
    ASSERT_EQ(first.status, 200) << first.body;
    // The refresh token must not appear in the JSON body; the next check finds it among the
    // cookies.
    EXPECT_FALSE(first.json().contains("refresh_token"));
    ASSERT_TRUE(browser.cookies.count("penwold_refresh"));

    // Two rounds, because the second depends on the cookie left by the first: if a refresh
    // replaced the cookie, the new one has to work too.
    for (int i = 0; i < 2; ++i) {
        // No refresh_token field is sent, so the service can only take it from the cookie that
        // Browser adds.
        HttpReply next = browser.post("/oauth/token", {{"grant_type", "refresh_token"}, {"client_id", kWeb}});
        ASSERT_EQ(next.status, 200) << next.body;
        auto access = next.json()["access_token"].get<std::string>();
        EXPECT_EQ(testing::http_get(port(), "/api/v1/workspace?lean=1", access).status, 200);
    }
    // A page on another origin cannot spend the cookie.
    HttpRequest foreign;
    // Built by hand because Browser::send would add the service's own origin. The cookie is the
    // browser's current one and the form is the same as in the loop, so the 403 is due to the
    // Origin header.
    foreign.verb = Verb::post;
    foreign.target = "/oauth/token";
    foreign.body = "grant_type=refresh_token&client_id=" + std::string(kWeb);
    foreign.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Origin", "http://evil.example"},
                       {"Cookie", "penwold_refresh=" + browser.cookies.at("penwold_refresh")}};
    EXPECT_EQ(testing::send_request(port(), foreign).status, 403);
}

} // namespace
} // namespace penwold::auth
