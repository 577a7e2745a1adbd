// The token endpoint: code redemption, refresh rotation and reuse, the web
// client's refresh cookie, and what revocation reaches.

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace penwold::auth::testing {
namespace {

// Redirect used for the desktop sign-ins. The token endpoint compares the redirect sent at
// redemption with the one the code was issued for, so a test must pass the same string to both
// steps; a change of port alone is refused.
const std::string kCallback = "http://127.0.0.1:5280/callback";

// What a test needs to redeem one sign-in: the code and the PKCE pair it was issued against. They
// belong together, because a code redeemed with the verifier of another Pkce object is refused.
struct Signed {
    std::string code;
    Pkce pkce;
};

Signed sign_in_for_code(Fixture& f, Browser& browser, const std::string& client = kDesktop,
                        const std::string& callback = kCallback, const std::string& scope = "") {
    Signed s;
    auto params = authorize_params(callback, s.pkce, client);
    // The scope is overwritten where it already stands in the parameter list. If the list had no
    // scope entry, nothing would be added and the argument would have no effect.
    if (!scope.empty())
        for (auto& [n, v] : params)
            if (n == "scope") v = scope;
    Reply reply = sign_in_through_page(browser, params, "ada@example.com", kPassword);
    // 303 after the password; 302 straight away while the browser is signed in.
    if (reply.status() != 303 && reply.status() != 302) throw std::runtime_error("sign-in failed: " + reply.body());
    s.code = reply.redirect_query().value("code");
    (void)f;
    return s;
}

// Asks the server directly, without an HTTP request, whether it accepts an access token. An empty
// result means refused, which is how the tests below see that a token has been revoked.
std::optional<Principal> bearer(Fixture& f, const std::string& access_token) {
    return f.server->authenticate(bearer_request("Bearer " + access_token));
}

TEST(Token, ExchangeAnswersTheFieldsTheInterfaceReads) {
    Fixture f;
    const auto user_id = f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser);
    Reply reply = exchange(browser, s.code, kCallback, s.pkce.verifier);
    // ASSERT stops the test here on a refusal, with the body in the message, so the field checks
    // below do not run against an error document.
    ASSERT_EQ(reply.status(), 200) << reply.body();
    EXPECT_EQ(reply.header(http::beast_http::field::cache_control), "no-store");
    auto body = reply.json();
    EXPECT_EQ(body["token_type"], "Bearer");
    EXPECT_EQ(body["expires_in"], 3600);
    EXPECT_EQ(body["scope"], "openid profile email offline_access");
    EXPECT_EQ(body["refresh_token"].get<std::string>().size(), 43u);

    // The access token is an EdDSA JWT whose claims the interface reads.
    auto token = body["access_token"].get<std::string>();
    // A JWT is three base64url parts joined by dots. The header ends at the first dot and the
    // claims lie between the first and the last. For "aa.bbbb.cc" the dots are at 2 and 7, so the
    // claims start at 3 and run for 7 - 2 - 1 = 4 characters.
    auto dot = token.find('.');
    auto header = nlohmann::json::parse(*base::base64url_decode(token.substr(0, dot)));
    auto claims = nlohmann::json::parse(*base::base64url_decode(token.substr(dot + 1, token.rfind('.') - dot - 1)));
    EXPECT_EQ(header["alg"], "EdDSA");
    EXPECT_EQ(header["typ"], "JWT");
    // The default covers a header without a kid, so a missing key id and an empty one both fail
    // here.
    EXPECT_FALSE(header.value("kid", "").empty());
    EXPECT_EQ(claims["iss"], kOrigin);
    EXPECT_EQ(claims["sub"], user_id);
    EXPECT_EQ(claims["azp"], kDesktop);
    // Taken from the fixture's clock, not the system's. This test never advances that clock, so
    // iat and exp can be compared exactly rather than within a tolerance.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(f.clock.now.time_since_epoch()).count();
    EXPECT_EQ(claims["iat"], now);
    EXPECT_EQ(claims["exp"], now + 3600);

    auto principal = bearer(f, token);
    ASSERT_TRUE(principal);
    EXPECT_EQ(principal->user_id, user_id);
    EXPECT_EQ(principal->client_id, kDesktop);
}

// Reads a whole file as raw bytes; binary mode keeps the content from being translated on the way.
// A file that cannot be opened yields an empty string, not an error, so a caller has to prove
// separately that something was read.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes one password, code, session and two generations of refresh token through the server, then
// searches the raw files in its folder for each of them. The search finds verbatim copies, so a
// stored hash does not trip it.
TEST(Token, SecretsNeverReachTheDatabaseInTheClear) {
    Fixture f;
    f.make_user("ada@example.com", "Ada Lovelace", "plain text password");
    Browser browser{*f.server};
    Pkce pkce;
    auto params = authorize_params(kCallback, pkce);
    Reply reply = sign_in_through_page(browser, params, "ada@example.com", "plain text password");
    ASSERT_EQ(reply.status(), 303);
    const std::string code = reply.redirect_query().value("code");
    auto body = exchange(browser, code, kCallback, pkce.verifier).json();
    // Rotating once adds a second refresh token to the search, since the rotation path writes to
    // the store separately from the code exchange.
    const std::string refreshed = refresh(browser, body["refresh_token"]).json()["refresh_token"];

    std::string stored;
    // Reads what lies directly in the folder, whatever the file names are, so side files the
    // database keeps next to its main file are searched too. Subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(f.folder.path())) stored += file_bytes(entry.path());
    ASSERT_NE(stored.find("ada@example.com"), std::string::npos); // the files were read
    for (const std::string secret : {std::string("plain text password"), code, body["refresh_token"].get<std::string>(),
                                     refreshed, browser.cookies.at("penwold_session")}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    }
}

// Pins the edge of the lifetime: a code is still good at 59 seconds and refused at exactly 60, so
// the limit itself is already outside.
TEST(Token, CodeLivesSixtySeconds) {
    struct Case {
        int after_seconds;
        int status;
    } cases[] = {{0, 200}, {59, 200}, {60, 400}, {3600, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after_seconds);
        // A new fixture for each case, because a successful redemption spends the code and an
        // advanced clock would carry over into the next case.
        Fixture f;
        f.make_user();
        Browser browser{*f.server};
        auto s = sign_in_for_code(f, browser);
        // The clock has to move between issue and redemption; moved before the sign-in, it would
        // shift the code's start as well and its age would stay zero.
        f.clock.advance(std::chrono::seconds(c.after_seconds));
        Reply reply = exchange(browser, s.code, kCallback, s.pkce.verifier);
        EXPECT_EQ(reply.status(), c.status);
        if (c.status == 400) EXPECT_EQ(reply.json()["error"], "invalid_grant");
    }
}

// Changes one of client, redirect and verifier at a time while the others stay right. All cases
// share one code, and the last exchange proves it was still good, so the refusals came from the
// mismatch and not from a spent code.
TEST(Token, CodeIsBoundToClientRedirectAndChallenge) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser);
    // Sending the challenge as the verifier must fail because the server has to hash what it
    // receives. A plain comparison with the stored challenge would let that case through, although
    // the challenge travels openly in the authorize request.
    struct Case {
        const char* name;
        std::string client, redirect, verifier;
    } cases[] = {
            {"another client", "PenwoldStaging01", kCallback, s.pkce.verifier},
            {"another port", kDesktop, "http://127.0.0.1:5281/callback", s.pkce.verifier},
            {"another verifier", kDesktop, kCallback, Pkce().verifier},
            {"the challenge itself", kDesktop, kCallback, s.pkce.challenge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = exchange(browser, s.code, c.redirect, c.verifier, c.client);
        EXPECT_EQ(reply.status(), 400);
        EXPECT_EQ(reply.json()["error"], "invalid_grant");
    }
    // Failed attempts do not spend the code: the rightful holder still can.
    EXPECT_EQ(exchange(browser, s.code, kCallback, s.pkce.verifier).status(), 200);
}

// A code presented twice is treated as leaked. The replay itself is refused, and the tokens
// already issued from the code stop working, including those that came later by rotation.
TEST(Token, SecondRedemptionRevokesEverythingIssuedFromTheCode) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser);
    auto first = exchange(browser, s.code, kCallback, s.pkce.verifier).json();
    auto access = first["access_token"].get<std::string>();
    auto refresh_token = first["refresh_token"].get<std::string>();
    // The family has moved on by one rotation before the replay.
    auto rotated = refresh(browser, refresh_token).json();
    ASSERT_TRUE(rotated.contains("access_token"));
    // Shows the rotated token working before the replay. Without this check, the refusals below
    // could have some other cause.
    ASSERT_TRUE(bearer(f, rotated["access_token"]));

    Reply replay = exchange(browser, s.code, kCallback, s.pkce.verifier);
    EXPECT_EQ(replay.status(), 400);
    EXPECT_EQ(replay.json()["error"], "invalid_grant");

    // The clock has not moved, so neither access token has expired. The refusal shows that
    // authenticate goes by more than the expiry written in the token.
    EXPECT_FALSE(bearer(f, access));
    EXPECT_FALSE(bearer(f, rotated["access_token"]));
    Reply after = refresh(browser, rotated["refresh_token"]);
    EXPECT_EQ(after.status(), 400);
    EXPECT_EQ(after.json()["error"], "invalid_grant");
}

// Six threads race to redeem the same code, and one may win. Only statuses are counted: the losers
// are replays, which may already have revoked the winner's tokens, so checking those here would
// depend on timing.
TEST(Token, ConcurrentRedemptionsHandOutOneTokenSet) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser);
    std::atomic<int> successes = 0, refusals = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            // Each thread has its own Browser, so the threads do not share a cookie jar. The code
            // and verifier are only read, and the counters are atomic because several threads may
            // add to them at once.
            Browser b{*f.server};
            int status = exchange(b, s.code, kCallback, s.pkce.verifier).status();
            (status == 200 ? successes : refusals)++;
        });
    // Joining comes before the counts are read, so all six results are in: 1 success and 5
    // refusals.
    for (auto& t : threads) t.join();
    EXPECT_EQ(successes.load(), 1);
    EXPECT_EQ(refusals.load(), 5);
}

// Follows one family through r0, r1 and r2, then presents r0 again. The server cannot tell which
// holder is the rightful one, so it ends the family for both.
TEST(Token, RefreshRotatesAndReuseRevokesTheFamily) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser);
    auto r0 = exchange(browser, s.code, kCallback, s.pkce.verifier).json()["refresh_token"].get<std::string>();

    auto one = refresh(browser, r0);
    ASSERT_EQ(one.status(), 200);
    auto r1 = one.json()["refresh_token"].get<std::string>();
    EXPECT_NE(r1, r0);
    // Fifty minutes is far below the thirty idle days after which a refresh token lapses, so r1
    // must still rotate. The second access token is issued after this step, so its refusal at the
    // end is revocation and not expiry.
    f.clock.advance(std::chrono::minutes(50));
    auto two = refresh(browser, r1);
    ASSERT_EQ(two.status(), 200);
    auto r2 = two.json()["refresh_token"].get<std::string>();
    auto a2 = two.json()["access_token"].get<std::string>();
    EXPECT_TRUE(bearer(f, a2));

    // r0 was rotated away: whoever presents it, the family ends.
    Reply reuse = refresh(browser, r0);
    EXPECT_EQ(reuse.status(), 400);
    EXPECT_EQ(reuse.json()["error"], "invalid_grant");
    // r2 is the newest token and has never been used, yet it is refused because of what happened
    // to r0.
    EXPECT_EQ(refresh(browser, r2).json()["error"], "invalid_grant");
    EXPECT_FALSE(bearer(f, a2));
    // Another sign-in is a family of its own and unaffected.
    auto again = sign_in_for_code(f, browser);
    EXPECT_EQ(exchange(browser, again.code, kCallback, again.pkce.verifier).status(), 200);
}

// Separates the refusals: a token that is unknown, belongs to another client or has lapsed gives
// invalid_grant, while a client id the server does not know gives invalid_client.
TEST(Token, RefreshRefusals) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser);
    auto r0 = exchange(browser, s.code, kCallback, s.pkce.verifier).json()["refresh_token"].get<std::string>();

    EXPECT_EQ(refresh(browser, base::random_token()).json()["error"], "invalid_grant");   // unknown
    EXPECT_EQ(refresh(browser, r0, "PenwoldStaging01").json()["error"], "invalid_grant"); // other client
    EXPECT_EQ(refresh(browser, r0, "NoSuchClient0001").json()["error"], "invalid_client");
    // Presented by the wrong client, the token is not spent.
    auto good = refresh(browser, r0);
    ASSERT_EQ(good.status(), 200);
    // Thirty idle days later it has lapsed.
    f.clock.advance(std::chrono::hours(24 * 30));
    // The step is 24 * 30 = 720 hours, or 2,592,000 seconds, the same figure as the web cookie's
    // Max-Age. The token is refused at exactly that age, not just beyond it.
    auto lapsed = refresh(browser, good.json()["refresh_token"]);
    EXPECT_EQ(lapsed.status(), 400);
    EXPECT_EQ(lapsed.json()["error"], "invalid_grant");
}

TEST(Token, MalformedRequestsGetOAuthErrors) {
    Fixture f;
    Browser browser{*f.server};
    // Bodies are written out raw because a form helper could not produce a bad escape or a JSON
    // body. A missing grant type is invalid_request while an unknown one is
    // unsupported_grant_type, and a repeated parameter is refused instead of one value being
    // picked. No user is needed for any of this.
    struct Case {
        const char* name;
        std::string body;
        std::string content_type;
        const char* error;
    } cases[] = {
            {"json body", R"({"grant_type":"refresh_token"})", "application/json", "invalid_request"},
            {"no client", "grant_type=refresh_token&refresh_token=x", "application/x-www-form-urlencoded",
             "invalid_request"},
            {"no grant", "client_id=PenwoldDesktop01", "application/x-www-form-urlencoded", "invalid_request"},
            {"password grant", "client_id=PenwoldDesktop01&grant_type=password", "application/x-www-form-urlencoded",
             "unsupported_grant_type"},
            {"repeated parameter",
             "client_id=PenwoldDesktop01&grant_type=refresh_token&refresh_token=a&refresh_token=b",
             "application/x-www-form-urlencoded", "invalid_request"},
            {"bad escape", "client_id=%ZZ", "application/x-www-form-urlencoded", "invalid_request"},
            {"short verifier",
             "client_id=PenwoldDesktop01&grant_type=authorization_code&code=x&redirect_uri=y&code_verifier=z",
             "application/x-www-form-urlencoded; charset=UTF-8", "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply = browser.send(http::Verb::post, "/oauth/token", c.body, c.content_type);
        EXPECT_EQ(reply.status(), 400);
        EXPECT_EQ(reply.json()["error"], c.error);
        EXPECT_TRUE(reply.json()["error_description"].is_string());
        EXPECT_EQ(reply.header(http::beast_http::field::cache_control), "no-store");
    }
    // The path exists but takes no GET, hence 405 and not 404.
    EXPECT_EQ(browser.get("/oauth/token").status(), 405);
}

// Leaving offline_access out of the scope drops the refresh token but not the access token, which
// still authenticates.
TEST(Token, WithoutOfflineAccessThereIsNoRefreshToken) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser, kDesktop, kCallback, "openid profile");
    auto body = exchange(browser, s.code, kCallback, s.pkce.verifier).json();
    EXPECT_EQ(body["scope"], "openid profile");
    EXPECT_FALSE(body.contains("refresh_token"));
    EXPECT_TRUE(bearer(f, body["access_token"]));
}

// Cuts a Set-Cookie value down to its attributes, since the token in front differs on each run:
// "a=b; Path=/x" gives "; Path=/x". A cookie without attributes makes substr throw, as find then
// returns npos.
std::string cookie_attr(const std::string& set_cookie) {
    return set_cookie.substr(set_cookie.find(';'));
}

// For the web client the refresh token never appears in the JSON; it travels in an HttpOnly cookie
// that page scripts cannot read. The test covers rotation, other clients, other origins and replay
// of an old cookie.
TEST(Token, WebClientKeepsTheRefreshTokenInACookie) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    const std::string callback = std::string(kOrigin) + "/callback";
    auto s = sign_in_for_code(f, browser, kWeb, callback);
    Reply first = exchange(browser, s.code, callback, s.pkce.verifier, kWeb);
    ASSERT_EQ(first.status(), 200);
    EXPECT_FALSE(first.json().contains("refresh_token"));
    auto set = first.set_cookie("penwold_refresh");
    ASSERT_TRUE(set);
    // http origin: no Secure, or the browser would drop it.
    EXPECT_EQ(cookie_attr(*set), "; Path=/oauth/token; Max-Age=2592000; HttpOnly; SameSite=Strict");
    // Kept so that it can be replayed at the end, after two rotations have replaced it in the jar.
    const std::string c0 = browser.cookies.at("penwold_refresh");

    // Sends no refresh_token parameter, so the token has to come from the cookie in the given
    // browser's jar. The Origin header is the server's own, as a page of the web client would send
    // it.
    auto web_refresh = [&](Browser& b) {
        return b.send(http::Verb::post, "/oauth/token", "grant_type=refresh_token&client_id=" + std::string(kWeb),
                      "application/x-www-form-urlencoded", {{"Origin", kOrigin}});
    };
    // Two rounds, because the second can only succeed if the first one's replacement cookie
    // reached the jar; sending the spent cookie again would end the family.
    for (int i = 0; i < 2; ++i) {
        Reply next = web_refresh(browser);
        ASSERT_EQ(next.status(), 200) << next.body();
        EXPECT_FALSE(next.json().contains("refresh_token"));
        EXPECT_TRUE(bearer(f, next.json()["access_token"]));
    }
    EXPECT_NE(browser.cookies.at("penwold_refresh"), c0);

    // The desktop client cannot spend a cookie.
    Reply desktop = browser.post("/oauth/token", {{"grant_type", "refresh_token"}, {"client_id", kDesktop}});
    EXPECT_EQ(desktop.json()["error"], "invalid_request");
    // A page of another origin cannot make the browser spend it.
    Reply foreign =
            browser.send(http::Verb::post, "/oauth/token", "grant_type=refresh_token&client_id=" + std::string(kWeb),
                         "application/x-www-form-urlencoded", {{"Origin", "http://evil.example"}});
    EXPECT_EQ(foreign.status(), 403);

    // An old cookie replayed ends the family and clears the cookie.
    Browser thief{*f.server};
    // This jar holds nothing but the old cookie, so no session takes part in the outcome.
    thief.cookies["penwold_refresh"] = c0;
    Reply stolen = web_refresh(thief);
    EXPECT_EQ(stolen.status(), 400);
    EXPECT_EQ(stolen.json()["error"], "invalid_grant");
    EXPECT_FALSE(thief.cookies.count("penwold_refresh"));
    // The first browser held the current cookie and did nothing wrong, yet it is signed out too,
    // since both cookies belong to one family.
    EXPECT_EQ(web_refresh(browser).json()["error"], "invalid_grant");
}

// Revoking a refresh token also ends the access token issued with it. The endpoint answers 200
// whether or not it revoked anything, so the tests look at the tokens themselves to see what
// happened.
TEST(Token, RevocationEndsTheFamily) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto s = sign_in_for_code(f, browser);
    auto body = exchange(browser, s.code, kCallback, s.pkce.verifier).json();
    const std::string r0 = body["refresh_token"];

    // Another client cannot revoke it; the answer does not tell.
    Reply other = browser.post("/oauth/token/revoke", {{"token", r0}, {"client_id", "PenwoldStaging01"}});
    EXPECT_EQ(other.status(), 200);
    EXPECT_TRUE(bearer(f, body["access_token"]));

    EXPECT_EQ(browser.post("/oauth/token/revoke", {{"token", r0}, {"client_id", kDesktop}}).status(), 200);
    EXPECT_FALSE(bearer(f, body["access_token"]));
    EXPECT_EQ(refresh(browser, r0).json()["error"], "invalid_grant");
    // Unknown tokens are answered the same way.
    EXPECT_EQ(browser.post("/oauth/token/revoke", {{"token", "nope"}, {"client_id", kDesktop}}).status(), 200);

    // The web client signs out with its cookie.
    const std::string callback = std::string(kOrigin) + "/callback";
    auto w = sign_in_for_code(f, browser, kWeb, callback);
    auto web = exchange(browser, w.code, callback, w.pkce.verifier, kWeb).json();
    // Checked first so that the cookie's absence after the revocation means it was cleared, not
    // that it was never set.
    ASSERT_TRUE(browser.cookies.count("penwold_refresh"));
    // No token parameter is sent: the server takes the web client's token from the cookie.
    Reply out = browser.post("/oauth/token/revoke", {{"client_id", kWeb}});
    EXPECT_EQ(out.status(), 200);
    EXPECT_FALSE(browser.cookies.count("penwold_refresh"));
    EXPECT_FALSE(bearer(f, web["access_token"]));
}

TEST(Token, CookiesAreSecureWhenTheOriginIs) {
    struct Case {
        std::string origin;
        bool secure;
    } cases[] = {{"http://127.0.0.1:5290", false}, {"https://write.example.org", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        // The origin is part of the server's configuration, so each case needs its own fixture,
        // and the callback is built from the same origin.
        Fixture f(test_config(c.origin));
        f.make_user();
        Browser browser{*f.server};
        const std::string callback = c.origin + "/callback";
        auto s = sign_in_for_code(f, browser, kWeb, callback);
        Reply reply = exchange(browser, s.code, callback, s.pkce.verifier, kWeb);
        ASSERT_EQ(reply.status(), 200);
        auto set = reply.set_cookie("penwold_refresh");
        ASSERT_TRUE(set);
        // Compares both ways: a missing Secure on https fails, and so does a present one on http.
        EXPECT_EQ(set->find("; Secure") != std::string::npos, c.secure);
    }
}

} // namespace
} // namespace penwold::auth::testing
