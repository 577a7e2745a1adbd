/*
 * Runs a complete server inside the test process and talks to it without a socket. Fixture builds
 * the database, the store and the server in that order and lends the server a clock that the test
 * moves; Browser turns calls into requests and carries cookies from one reply to the next request.
 * The helpers build on these: authorize_params and a Pkce go into sign_in_through_page, its
 * redirect holds the code, exchange turns that into tokens, and refresh or bearer_request presents
 * them. One flow must keep the same Pkce, client and redirect address throughout.
 */
#pragma once

// An AuthServer on a real SQLite file with an injected clock, and a small
// browser that keeps cookies and calls AuthServer::handle directly.

#include "auth/account_store.hpp"
#include "auth/crypto.hpp"
#include "auth/server.hpp"
#include "http/form.hpp"
#include "store/database.hpp"
#include "store/pool.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace penwold::auth::testing {

// These ids must be among the clients in test_config; the request helpers use the desktop one
// unless told otherwise.
inline constexpr const char* kDesktop = "PenwoldDesktop01";
inline constexpr const char* kWeb = "PenwoldWebApp001";
// The issuer and the endpoint addresses start with this. Nothing listens there, since requests are
// handed to the server as objects.
inline constexpr const char* kOrigin = "http://127.0.0.1:5290";
inline constexpr const char* kPassword = "correct horse battery";

// Owns a new folder and deletes it with its contents at the end of its scope, so declare it before
// anything that keeps files open inside it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string rather
        // than a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "penwold-auth-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Starts at 09:00 UTC on 1 March 2026 and moves when a test says so, backwards too if given a
// negative step. It starts on a whole second, so rounding down to seconds loses nothing.
struct ManualClock {
    std::chrono::system_clock::time_point now =
            std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(9);
    void advance(std::chrono::seconds by) { now += by; }
};

inline AuthConfig test_config(std::string origin = kOrigin) {
    AuthConfig config;
    config.public_origin = std::move(origin);
    config.clients = {{kDesktop, ClientKind::desktop_loopback, "Penwold for desktop"},
                      {"PenwoldStaging01", ClientKind::desktop_loopback, "Penwold (staging)"},
                      {kWeb, ClientKind::web, "Penwold on the web"}};
    // Low hashing costs keep the tests quick, since both creating a user and signing in have to
    // hash a password.
    config.password_ops_limit = 1;
    config.password_mem_limit = 8192;
    return config;
}

struct Reply {
    http::Response response;
    int status() const { return static_cast<int>(response.result_int()); }
    std::string header(http::beast_http::field f) const {
        // An absent header reads as an empty string, so a test that compares it fails plainly
        // instead of crashing.
        auto v = response[f];
        return std::string(v.data(), v.size());
    }
    std::string location() const { return header(http::beast_http::field::location); }
    const std::string& body() const { return response.body(); }
    // Throws if the body is not JSON, for example when an HTML page came back.
    nlohmann::json json() const { return nlohmann::json::parse(response.body()); }
    // The query of the Location header, parsed.
    http::Form redirect_query() const {
        auto q = http::parse_target_query(location());
        if (!q) throw std::runtime_error("bad Location " + location());
        return *q;
    }
    std::vector<std::string> set_cookies() const {
        std::vector<std::string> out;
        // A response may hold several Set-Cookie fields, and header() would give just one of them,
        // so the whole range is walked.
        auto range = response.equal_range(http::beast_http::field::set_cookie);
        for (auto it = range.first; it != range.second; ++it) out.emplace_back(it->value());
        return out;
    }
    std::optional<std::string> set_cookie(const std::string& name) const {
        // The "=" in the prefix keeps a name from matching a longer one that begins with it. The
        // result is the full header value, attributes included.
        for (auto& c : set_cookies())
            if (c.rfind(name + "=", 0) == 0) return c;
        return std::nullopt;
    }
};

// The value of a hidden input in a page.
inline std::string hidden_value(const std::string& html, const std::string& name) {
    // Expects the value attribute right after the name, both in double quotes: name="csrf_token"
    // value="abc" gives abc. The name goes into the pattern as it is, so it must not contain regex
    // characters. No match gives an empty string.
    std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    std::smatch m;
    if (!std::regex_search(html, m, re)) return {};
    return m[1];
}

// The order of the members matters. They are destroyed from the last to the first, so the server
// goes before the store and the pool, and the folder with the database goes last. The server's
// clock function points back at this object, so a Fixture must stay where it was built.
struct Fixture {
    TempFolder folder;
    ManualClock clock;
    std::shared_ptr<store::Pool> pool;
    std::shared_ptr<SqliteAccountStore> store;
    std::unique_ptr<AuthServer> server;

    explicit Fixture(AuthConfig config = test_config()) {
        auto db_path = (folder.path() / "service.db").string();
        {
            // The tables are created over a separate connection that closes at the end of this
            // block, before the pool opens the same database.
            auto db = store::Database::open(db_path);
            db->migrate(account_migrations());
        }
        pool = std::make_shared<store::Pool>(db_path, 4);
        store = std::make_shared<SqliteAccountStore>(pool);
        // The function reads the clock at every call, so advance takes effect on the running
        // server at once.
        server = std::make_unique<AuthServer>(std::move(config), store, [this] { return clock.now; });
    }

    // The defaults are the user that the sign-in helpers expect. The result is the user's id, the
    // "sub" of the user-info answer.
    std::string make_user(const std::string& email = "ada@example.com", const std::string& name = "Ada Lovelace",
                          const std::string& password = kPassword) {
        return server->create_user(email, name, password);
    }
};

// A browser: a cookie jar and an address.
struct Browser {
    // Held by reference, so the Fixture must outlive its browsers.
    AuthServer& server;
    std::map<std::string, std::string> cookies;
    // Comes from a range reserved for documentation. The server sees it as the peer's address, and
    // a test can change it to pose as another machine.
    std::string address = "192.0.2.10";

    // Body and content type are used for POST and ignored otherwise. Extra headers are set after
    // Host and Cookie and replace them if they have the same name, while the content type of a
    // POST is set last and wins.
    Reply send(http::Verb verb, const std::string& target, const std::string& body = {},
               const std::string& content_type = "application/x-www-form-urlencoded",
               const std::map<std::string, std::string>& headers = {}) {
        http::Request request{verb, target, 11};
        request.set(http::beast_http::field::host, "127.0.0.1:5290");
        std::string jar;
        // Joins the jar as "a=1; b=2". Paths and other attributes are not kept, so every cookie
        // goes to every address.
        for (auto& [n, v] : cookies) jar += (jar.empty() ? "" : "; ") + n + "=" + v;
        if (!jar.empty()) request.set(http::beast_http::field::cookie, jar);
        for (auto& [n, v] : headers) request.set(n, v);
        if (verb == http::Verb::post) {
            request.set(http::beast_http::field::content_type, content_type);
            request.body() = body;
            request.prepare_payload();
        }
        auto response = server.handle(request, http::Peer{address});
        // An empty result means that the server does not serve this path, which for a browser test
        // is a mistake.
        if (!response) throw std::runtime_error("no answer for " + target);
        Reply reply{std::move(*response)};
        for (auto& c : reply.set_cookies()) {
            auto eq = c.find('=');
            auto semi = c.find(';');
            // In "sid=abc; Path=/" the "=" is at 3 and the ";" at 7, so the value is the 7 - 3 - 1
            // = 3 characters from position 4. Without a ";" the length is huge and substr stops at
            // the end of the text.
            std::string name = c.substr(0, eq), value = c.substr(eq + 1, semi - eq - 1);
            // A zero age is how a server deletes a cookie. Other ages are not tracked, so moving
            // the clock does not empty the jar.
            if (c.find("Max-Age=0") != std::string::npos)
                cookies.erase(name);
            else
                cookies[name] = value;
        }
        return reply;
    }
    Reply get(const std::string& target) { return send(http::Verb::get, target); }
    Reply post(const std::string& target, const http::Pairs& fields) {
        return send(http::Verb::post, target, http::encode_form(fields));
    }
};

// A PKCE pair as the interface makes it.
struct Pkce {
    // Must be declared before the challenge, because members are initialised in this order and the
    // challenge is computed from it.
    std::string verifier = base::random_token();
    std::string challenge = s256_challenge(verifier);
};

inline http::Pairs authorize_params(const std::string& redirect_uri, const Pkce& pkce,
                                    const std::string& client = kDesktop, const std::string& state = "st-1") {
    // Returned as a plain list, so a test can append further parameters such as "prompt".
    return {{"response_type", "code"},
            {"client_id", client},
            {"redirect_uri", redirect_uri},
            {"scope", "openid profile email offline_access"},
            {"state", state},
            {"code_challenge", pkce.challenge},
            {"code_challenge_method", "S256"}};
}

inline std::string authorize_url(const http::Pairs& params) {
    return "/oauth/authorize?" + http::encode_form(params);
}

inline bool is_consent_page(const Reply& reply) {
    // The sign-in page also answers with 200, so the form's target is what tells the two apart.
    return reply.status() == 200 && reply.body().find("action=\"/oauth/consent\"") != std::string::npos;
}

// Answers the consent page of a native client with `decision`.
inline Reply answer_consent(Browser& browser, const Reply& page, const http::Pairs& params,
                            const std::string& decision = "allow") {
    // The authorize parameters are posted again beside the page's token and the decision.
    http::Pairs form = {{"csrf_token", hidden_value(page.body(), "csrf_token")}};
    for (auto& [n, v] : params) form.emplace_back(n, v);
    form.emplace_back("decision", decision);
    return browser.post("/oauth/consent", form);
}

// Opens the authorize URL and signs in on the page (and, for a native
// client, allows it on the consent page); the reply is the redirect that
// carries the code (or whatever the page answered).
inline Reply sign_in_through_page(Browser& browser, const http::Pairs& params, const std::string& email,
                                  const std::string& password) {
    // A browser that is already signed in may get the consent page at once, and then the email and
    // password go unused. Any other answer than 200, such as a redirect or an error, is returned
    // as it is.
    Reply page = browser.get(authorize_url(params));
    if (is_consent_page(page)) return answer_consent(browser, page, params);
    if (page.status() != 200) return page;
    http::Pairs form = {{"csrf_token", hidden_value(page.body(), "csrf_token")}};
    for (auto& [n, v] : params) form.emplace_back(n, v);
    form.emplace_back("email", email);
    form.emplace_back("password", password);
    Reply signed_in = browser.post("/oauth/sign-in", form);
    // Consent can also follow the password. A wrong password or a client that needs no consent
    // falls through to the last line.
    if (is_consent_page(signed_in)) return answer_consent(browser, signed_in, params);
    return signed_in;
}

// Client and redirect address must repeat those of the authorize request, and the verifier must
// match the challenge sent there.
inline Reply exchange(Browser& browser, const std::string& code, const std::string& redirect_uri,
                      const std::string& verifier, const std::string& client = kDesktop) {
    return browser.post("/oauth/token", {{"grant_type", "authorization_code"},
                                         {"code", code},
                                         {"redirect_uri", redirect_uri},
                                         {"client_id", client},
                                         {"code_verifier", verifier}});
}

inline Reply refresh(Browser& browser, const std::string& token, const std::string& client = kDesktop) {
    return browser.post("/oauth/token",
                        {{"grant_type", "refresh_token"}, {"refresh_token", token}, {"client_id", client}});
}

inline http::Request bearer_request(const std::string& authorization) {
    // The target is an ordinary API path, since these requests go to authenticate and not to
    // handle. Empty text leaves the header out altogether, which differs from sending an empty
    // one.
    http::Request request{http::Verb::get, "/api/v1/workspace?lean=1", 11};
    if (!authorization.empty()) request.set(http::beast_http::field::authorization, authorization);
    return request;
}

} // namespace penwold::auth::testing
