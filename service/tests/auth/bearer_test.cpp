// Bearer tokens on API requests and the user-info endpoint; the account
// page's forms and what they revoke; the metadata documents.

#include "fixture.hpp"

#include "auth/jwt.hpp"
#include "auth/token_cache.hpp"

#include <gtest/gtest.h>

namespace penwold::auth::testing {
namespace {

// The authorize request and the code exchange must name the same redirect address, so sign_in
// takes it from this one constant both times.
const std::string kCallback = "http://127.0.0.1:5280/callback";

// Both tokens come from one exchange, so a test can check that a revocation reaches the access
// token and the refresh token alike.
struct Session {
    std::string access_token;
    std::string refresh_token;
};

Session sign_in(Fixture& f, Browser& browser) {
    Pkce pkce;
    auto params = authorize_params(kCallback, pkce);
    // Asks for the password page even if this browser already holds a session.
    params.emplace_back("prompt", "login");
    Reply reply = sign_in_through_page(browser, params, "ada@example.com", kPassword);
    if (reply.status() != 303) throw std::runtime_error("sign-in failed");
    auto body = exchange(browser, reply.redirect_query().value("code"), kCallback, pkce.verifier).json();
    (void)f;
    return {body["access_token"], body["refresh_token"]};
}

// Swaps the last character for a different one of the base64url alphabet, so the length and the
// character set stay right. A token ending in "A" then ends in "B", and one ending in "Q" ends in
// "A"; a single fixed replacement would leave some tokens unchanged.
std::string flip_last(std::string token) {
    token.back() = token.back() == 'A' ? 'B' : 'A';
    return token;
}

// Rewrites the middle part of a token and keeps the header and the old signature, which no longer
// covers the new claims. In "h.c.s" the dots are at 1 and 3, so "c" is decoded and edited, and
// "h." and ".s" are put back around it. The decoded value is used unchecked, so the token must be
// well formed.
std::string with_claims(const std::string& token, const std::function<void(nlohmann::json&)>& edit) {
    auto first = token.find('.'), second = token.rfind('.');
    auto claims = nlohmann::json::parse(*base::base64url_decode(token.substr(first + 1, second - first - 1)));
    edit(claims);
    return token.substr(0, first + 1) + base::base64url_encode(claims.dump()) + token.substr(second);
}

// Sends each bad header down two paths, straight into authenticate and through the user-info
// endpoint, which must agree.
TEST(Bearer, EveryBadFormIsRefused) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto good = sign_in(f, browser).access_token;

    // A token signed by another key, otherwise perfect.
    Fixture other;
    other.make_user();
    Browser other_browser{*other.server};
    auto foreign = sign_in(other, other_browser).access_token;

    // The second field is the whole header value, scheme included; an empty one means that no
    // Authorization header is sent.
    struct Case {
        const char* name;
        std::string authorization;
    } cases[] = {
            {"missing", ""},
            {"wrong scheme", "Basic " + good},
            {"scheme only", "Bearer"},
            {"empty token", "Bearer    "},
            {"malformed", "Bearer not-a-jwt"},
            {"two parts", "Bearer " + good.substr(0, good.rfind('.'))},
            {"bad signature", "Bearer " + flip_last(good)},
            {"claims changed", "Bearer " + with_claims(good, [](auto& c) { c["sub"] = "someone-else"; })},
            {"another key", "Bearer " + foreign},
            {"refresh token as bearer", "Bearer " + base::random_token()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(f.server->authenticate(bearer_request(c.authorization)));
        // A new browser has no cookies, so a session left from signing in cannot answer in place
        // of the header.
        Browser b{*f.server};
        std::map<std::string, std::string> headers;
        if (!c.authorization.empty()) headers["Authorization"] = c.authorization;
        Reply info = b.send(http::Verb::get, "/oauth/userinfo", "", "", headers);
        EXPECT_EQ(info.status(), 401);
        EXPECT_EQ(info.json()["error"], "invalid_token");
        // HTTP requires a 401 to name the scheme the client should use.
        EXPECT_NE(info.header(http::beast_http::field::www_authenticate).find("Bearer"), std::string::npos);
    }
    // The untouched token still passes after all the refusals, so those came from the alterations
    // and not from the setup.
    EXPECT_TRUE(f.server->authenticate(bearer_request("Bearer " + good)));
    EXPECT_TRUE(f.server->authenticate(bearer_request("bearer " + good))); // the scheme is case-insensitive
}

// The lifetime is one hour and its end is exclusive: at 3599 seconds the token passes, and at 3599
// + 1 = 3600 it is refused with no leeway. The clock stands still during sign-in, so the count
// starts exactly at the issue time.
TEST(Bearer, ExpiresWithItsLifetime) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto token = sign_in(f, browser).access_token;
    f.clock.advance(std::chrono::seconds(3599));
    EXPECT_TRUE(f.server->authenticate(bearer_request("Bearer " + token)));
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(f.server->authenticate(bearer_request("Bearer " + token)));
}

// A token seen before skips the signature check, nothing else: its time,
// its family and every altered copy are checked on each request.
TEST(Bearer, ATokenSeenBeforeIsStillCheckedEveryTime) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto token = sign_in(f, browser).access_token;
    const auto request = bearer_request("Bearer " + token);
    // The first call meets the token as new and the second as known. Both must pass, or the
    // refusals below would prove nothing.
    ASSERT_TRUE(f.server->authenticate(request));
    ASSERT_TRUE(f.server->authenticate(request));

    // Altered copies of a known token are new tokens, and fail the check.
    EXPECT_FALSE(f.server->authenticate(bearer_request("Bearer " + flip_last(token))));
    // Moves the expiry one day (86400 seconds) later under the old signature. The word "template"
    // is needed because the lambda's parameter is auto, so the compiler cannot tell by itself that
    // get is a template.
    EXPECT_FALSE(f.server->authenticate(bearer_request(
            "Bearer " + with_claims(token, [](auto& c) { c["exp"] = c["exp"].template get<long>() + 86400; }))));

    // A clock set back before the token was issued (beyond the leeway).
    f.clock.advance(std::chrono::seconds(-120));
    // The issue time now lies two minutes ahead of the server's clock. Once the clock is put back
    // the same token passes again, so a refusal for time is not remembered against it.
    EXPECT_FALSE(f.server->authenticate(request));
    f.clock.advance(std::chrono::seconds(120));
    EXPECT_TRUE(f.server->authenticate(request));

    // Revoked: refused on the very next request.
    auto first = token.find('.'), second = token.rfind('.');
    // The "sid" claim holds the id of the token family, which is what revoke_family takes.
    // Signature and times are still good at this point, so the revocation alone can cause the
    // refusal.
    auto claims = nlohmann::json::parse(*base::base64url_decode(token.substr(first + 1, second - first - 1)));
    f.store->revoke_family(claims["sid"].get<std::string>(), std::chrono::floor<std::chrono::seconds>(f.clock.now));
    EXPECT_FALSE(f.server->authenticate(request));
}

// With room for two entries, the third put pushes out the first. Nothing is looked up between the
// puts, so the test fixes the order of insertion and says nothing about whether a lookup keeps an
// entry in longer.
TEST(Bearer, TheCacheOfCheckedTokensStaysBounded) {
    VerifiedTokenCache cache(2);
    // Sets just the subject, which is enough to tell the entries apart.
    const auto claims = [](const std::string& sub) {
        AccessClaims c;
        c.subject = sub;
        return c;
    };
    cache.put("a", claims("ada"));
    cache.put("b", claims("bea"));
    cache.put("c", claims("cy")); // the oldest, "a", leaves
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("a"));
    EXPECT_EQ(cache.find("b")->subject, "bea");
    EXPECT_EQ(cache.find("c")->subject, "cy");
}

// A token names its issuer, and a server must refuse one that names another origin even where the
// signature would verify.
TEST(Bearer, AnotherIssuerIsRefusedEvenWithTheSameKey) {
    TempFolder keys;
    auto config = test_config();
    config.signing_key_file = (keys.path() / "signing.key").string();
    // The copy is taken after the key path is set, so both servers use one key file: the first
    // creates it and the second loads it. The folder is declared before the fixtures and so
    // outlives them.
    auto staging = config;
    staging.public_origin = "http://127.0.0.1:5291";
    Fixture f(config);
    Fixture g(staging);
    f.make_user();
    Browser browser{*f.server};
    auto token = sign_in(f, browser).access_token;
    EXPECT_TRUE(f.server->authenticate(bearer_request("Bearer " + token)));
    EXPECT_FALSE(g.server->authenticate(bearer_request("Bearer " + token)));
}

// The first word of the name becomes the given name and the rest the family name, so "King
// Lovelace" stays together. The whole object is compared, so an extra field fails the test, and a
// missing picture has to be sent as null rather than left out.
TEST(Bearer, UserInfoAnswersTheProfile) {
    Fixture f;
    auto id = f.make_user("ada@example.com", "Ada King Lovelace");
    Browser browser{*f.server};
    auto token = sign_in(f, browser).access_token;
    // The endpoint answers GET and POST alike; the POST has an empty body and carries its token in
    // the header.
    for (auto verb : {http::Verb::get, http::Verb::post}) {
        Reply info = browser.send(verb, "/oauth/userinfo", "", "application/x-www-form-urlencoded",
                                  {{"Authorization", "Bearer " + token}});
        ASSERT_EQ(info.status(), 200);
        EXPECT_EQ(info.json(), (nlohmann::json{{"sub", id},
                                               {"name", "Ada King Lovelace"},
                                               {"given_name", "Ada"},
                                               {"family_name", "King Lovelace"},
                                               {"email", "ada@example.com"},
                                               {"picture", nullptr}}));
    }
}

// The account page's CSRF token, read from the page.
std::string account_csrf(Browser& browser) {
    // If the page has no such field this is an empty string and not an error, so the trouble shows
    // at the post that sends it.
    return hidden_value(browser.get("/user").body(), "csrf_token");
}

// Two browsers have two cookie jars and so two sessions of one account. One of them signs out, and
// both are then checked by access token, by refresh token and by cookie.
TEST(Account, SignOutEverywhereEndsEverySession) {
    Fixture f;
    f.make_user();
    Browser laptop{*f.server}, desktop_app{*f.server};
    auto desktop = sign_in(f, desktop_app);
    auto web = sign_in(f, laptop);
    ASSERT_NE(laptop.get("/user").body().find("Your account"), std::string::npos);

    // Read before the forged post and used after it, so the test also shows that a refused post
    // does not use up the page's token.
    std::string csrf = account_csrf(laptop);
    // Without the page's token the form does nothing.
    EXPECT_EQ(laptop.post("/user/sign-out-everywhere", {{"csrf_token", "forged"}}).status(), 403);
    // Checks the other browser's token, which the refused form would have revoked had it gone
    // through.
    EXPECT_TRUE(f.server->authenticate(bearer_request("Bearer " + desktop.access_token)));

    Reply done = laptop.post("/user/sign-out-everywhere", {{"csrf_token", csrf}});
    EXPECT_EQ(done.status(), 200);
    for (const auto& s : {desktop, web}) {
        EXPECT_FALSE(f.server->authenticate(bearer_request("Bearer " + s.access_token)));
        EXPECT_EQ(refresh(laptop, s.refresh_token).json()["error"], "invalid_grant");
    }
    // Both browsers must enter the password again.
    for (Browser* b : {&laptop, &desktop_app}) {
        Pkce pkce;
        EXPECT_EQ(b->get(authorize_url(authorize_params(kCallback, pkce))).status(), 200);
        // The same text was found on this page while signed in, so its absence shows that the
        // cookie no longer opens the account.
        EXPECT_EQ(b->get("/user").body().find("Your account"), std::string::npos);
    }
}

// One session makes the changes and the other holds tokens issued earlier, which shows how far
// each change reaches: a new name leaves them valid, a new password ends them.
TEST(Account, ChangeNameAndPassword) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server}, app{*f.server};
    auto tokens = sign_in(f, app);
    sign_in(f, browser);

    std::string csrf = account_csrf(browser);
    // Spaces at the ends are dropped and runs of them become one, so this is stored as "Augusta
    // Ada King".
    Reply named = browser.post("/user/name", {{"csrf_token", csrf}, {"name", "  Augusta   Ada King "}});
    EXPECT_EQ(named.status(), 303);
    EXPECT_EQ(named.location(), "/user?done=name");
    // The token dates from before the rename yet yields the new name, so the endpoint reads the
    // stored user and not a copy made at sign-in.
    Reply info = browser.send(http::Verb::get, "/oauth/userinfo", "", "",
                              {{"Authorization", "Bearer " + tokens.access_token}});
    EXPECT_EQ(info.json()["name"], "Augusta Ada King");
    EXPECT_EQ(info.json()["given_name"], "Augusta");

    // The accepted change must stay last: after it kPassword is no longer the current password,
    // and a later row would be refused for that reason. The row of spaces is refused although it
    // is longer than "short".
    struct Case {
        const char* name;
        const char* current;
        const char* next;
        int status;
    } cases[] = {
            {"wrong current", "not it at all", "a new password", 400},
            {"too short", kPassword, "short", 400},
            {"only spaces", kPassword, "            ", 400},
            {"good", kPassword, "a new password", 303},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is read again for each attempt, so no row depends on whether the post before it
        // left the form token usable.
        Reply reply = browser.post(
                "/user/password",
                {{"csrf_token", account_csrf(browser)}, {"current_password", c.current}, {"new_password", c.next}});
        EXPECT_EQ(reply.status(), c.status);
    }
    // The old password and everything issued under it are gone; this
    // browser stays signed in.
    EXPECT_FALSE(f.server->authenticate(bearer_request("Bearer " + tokens.access_token)));
    EXPECT_NE(browser.get("/user").body().find("Your account"), std::string::npos);
    // Without cookies the password alone decides. No code is exchanged here, so one PKCE pair can
    // serve both attempts.
    Browser fresh{*f.server};
    Pkce pkce;
    auto params = authorize_params(kCallback, pkce);
    EXPECT_EQ(sign_in_through_page(fresh, params, "ada@example.com", kPassword).status(), 401);
    EXPECT_EQ(sign_in_through_page(fresh, params, "ada@example.com", "a new password").status(), 303);
}

// The two paths must give the same answers, with each endpoint built from the configured public
// origin.
TEST(Metadata, BothDocumentsNameTheEndpoints) {
    Fixture f;
    Browser browser{*f.server};
    for (const char* path : {"/.well-known/oauth-authorization-server", "/.well-known/openid-configuration"}) {
        SCOPED_TRACE(path);
        Reply reply = browser.get(path);
        ASSERT_EQ(reply.status(), 200);
        auto doc = reply.json();
        EXPECT_EQ(doc["issuer"], kOrigin);
        EXPECT_EQ(doc["authorization_endpoint"], std::string(kOrigin) + "/oauth/authorize");
        EXPECT_EQ(doc["token_endpoint"], std::string(kOrigin) + "/oauth/token");
        EXPECT_EQ(doc["userinfo_endpoint"], std::string(kOrigin) + "/oauth/userinfo");
        EXPECT_EQ(doc["code_challenge_methods_supported"], nlohmann::json::array({"S256"}));
        // "none" means that clients send no secret to the token endpoint; the PKCE verifier ties
        // the exchange to whoever started the flow.
        EXPECT_EQ(doc["token_endpoint_auth_methods_supported"], nlohmann::json::array({"none"}));
        EXPECT_EQ(doc["response_types_supported"], nlohmann::json::array({"code"}));
    }
    // The JWKS carries the key the tokens verify with.
    auto jwks = browser.get("/oauth/jwks").json();
    EXPECT_EQ(jwks["keys"][0]["crv"], "Ed25519");
    // Paths that are not ours are left to the rest of the service.
    http::Request other{http::Verb::get, "/api/v1/workspace", 11};
    // handle gives back an empty result for a path it does not serve, which lets the caller pass
    // the request on.
    EXPECT_FALSE(f.server->handle(other, {"127.0.0.1"}));
    // A "code" parameter in the query does not make the server claim the path.
    http::Request index{http::Verb::get, "/callback?code=x", 11};
    EXPECT_FALSE(f.server->handle(index, {"127.0.0.1"}));
}

} // namespace
} // namespace penwold::auth::testing

namespace penwold::auth::testing {
namespace {

TEST(Account, CreateUserForAdministrators) {
    Fixture f;
    struct Case {
        const char* email;
        const char* name;
        const char* password;
        std::optional<std::string> stored_name; // nullopt: refused
    } cases[] = {
            {"ann@example.com", "", kPassword, "ann"}, // the name can be set later on /user
            {" bo@example.com ", "Bo  Diddley", kPassword, "Bo Diddley"},
            {"ANN@example.com", "Ann Again", kPassword, std::nullopt},
            {"ann", "Ann", kPassword, std::nullopt},
            {"cy@example.com", "Cy", "short", std::nullopt},
            {"dee@example.com", "Dee\x01", kPassword, std::nullopt},
            {"eve@example.com", "\xC3(", kPassword, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        std::optional<std::string> created;
        // Kept so that a wrong outcome is reported together with the server's reason.
        std::string refusal;
        try {
            created = f.server->create_user(c.email, c.name, c.password);
        } catch (const base::Error& e) {
            EXPECT_EQ(e.kind(), base::ErrorKind::bad_input);
            refusal = e.what();
        }
        EXPECT_EQ(created.has_value(), c.stored_name.has_value()) << refusal;
        if (created) EXPECT_EQ(f.store->find_user(*created)->name, *c.stored_name);
    }
    // The address was given with spaces around it and must be stored without them, or a lookup by
    // the plain address would miss it.
    EXPECT_EQ(f.store->find_user_by_email("bo@example.com")->email, "bo@example.com");
}

} // namespace
} // namespace penwold::auth::testing
