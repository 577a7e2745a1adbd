// The OpenID Connect ID token: its claims and signature, the nonce carried
// from the authorization request through the sign-in pages and the code,
// the claims each scope allows, none without `openid`, and the token again
// on refresh.

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

namespace penwold::auth::testing {
namespace {

const std::string kCallback = "http://127.0.0.1:5280/callback";

std::int64_t epoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

struct Jwt {
    nlohmann::json header, claims;
    bool signature_ok = false;
};

// Decoded and checked against the key the JWKS document publishes.
Jwt decode(Browser& browser, const std::string& token) {
    Jwt out;
    const auto first = token.find('.'), last = token.rfind('.');
    out.header = nlohmann::json::parse(*base::base64url_decode(token.substr(0, first)));
    out.claims = nlohmann::json::parse(*base::base64url_decode(token.substr(first + 1, last - first - 1)));
    const auto signature = base::base64url_decode(token.substr(last + 1));
    const auto jwk = browser.get("/oauth/jwks").json()["keys"][0];
    const auto key = base::base64url_decode(jwk["x"].get<std::string>());
    const std::string input = token.substr(0, last);
    out.signature_ok = signature && key && signature->size() == crypto_sign_BYTES &&
                       key->size() == crypto_sign_PUBLICKEYBYTES && jwk["kid"] == out.header["kid"] &&
                       crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                                   reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                                                   reinterpret_cast<const unsigned char*>(key->data())) == 0;
    return out;
}

// Signs in through the pages with these extra or replaced parameters and
// redeems the code; the token reply.
nlohmann::json sign_in(Browser& browser, const http::Pairs& changes, const std::string& client = kDesktop) {
    Pkce pkce;
    const std::string callback = client == kWeb ? std::string(kOrigin) + "/callback" : kCallback;
    auto params = authorize_params(callback, pkce, client);
    for (const auto& [name, value] : changes) {
        bool replaced = false;
        for (auto& [n, v] : params)
            if (n == name) v = value, replaced = true;
        if (!replaced) params.emplace_back(name, value);
    }
    Reply reply = sign_in_through_page(browser, params, "ada@example.com", kPassword);
    const std::string code = reply.redirect_query().value("code");
    if (code.empty()) throw std::runtime_error("no code: " + reply.location() + reply.body());
    Reply token = exchange(browser, code, callback, pkce.verifier, client);
    if (token.status() != 200) throw std::runtime_error("exchange failed: " + token.body());
    return token.json();
}

TEST(IdToken, CarriesWhoSignedInForWhichClientWhenAndTheNonce) {
    Fixture f;
    const auto user_id = f.make_user("ada@example.com", "Ada Lovelace");
    Browser browser{*f.server};
    const auto signed_in_at = epoch(f.clock.now);
    auto body = sign_in(browser, {{"nonce", "n-0S6_WzA2Mj"}});
    ASSERT_TRUE(body.contains("id_token")) << body;
    Jwt id = decode(browser, body["id_token"]);
    EXPECT_TRUE(id.signature_ok);
    EXPECT_EQ(id.header["alg"], "EdDSA");
    const auto& c = id.claims;
    EXPECT_EQ(c["iss"], kOrigin);
    EXPECT_EQ(c["sub"], user_id);
    EXPECT_EQ(c["aud"], kDesktop);
    EXPECT_EQ(c["azp"], kDesktop);
    EXPECT_EQ(c["iat"], signed_in_at);
    EXPECT_EQ(c["exp"], signed_in_at + 3600);
    EXPECT_EQ(c["auth_time"], signed_in_at);
    EXPECT_EQ(c["nonce"], "n-0S6_WzA2Mj");
    EXPECT_EQ(c["name"], "Ada Lovelace");
    EXPECT_EQ(c["given_name"], "Ada");
    EXPECT_EQ(c["family_name"], "Lovelace");
    EXPECT_EQ(c["email"], "ada@example.com");
    // The session id is the token family's, which the access token names too.
    Jwt access = decode(browser, body["access_token"]);
    EXPECT_EQ(c["sid"], access.claims["sid"]);

    // A request without a nonce gets a token without one.
    EXPECT_FALSE(decode(browser, sign_in(browser, {})["id_token"]).claims.contains("nonce"));
}

TEST(IdToken, TheScopeDecidesWhetherThereIsOneAndWhatItSays) {
    struct Case {
        const char* scope;
        bool id_token;
        bool profile;
        bool email;
    };
    for (const Case& c :
         {Case{"openid", true, false, false}, Case{"openid profile", true, true, false},
          Case{"openid email", true, false, true}, Case{"profile email offline_access", false, false, false}}) {
        Fixture f;
        f.make_user();
        Browser browser{*f.server};
        auto body = sign_in(browser, {{"scope", c.scope}, {"nonce", "abc"}});
        ASSERT_EQ(body.contains("id_token"), c.id_token) << c.scope << ": " << body;
        if (!c.id_token) continue;
        const auto claims = decode(browser, body["id_token"]).claims;
        EXPECT_EQ(claims.contains("name"), c.profile) << c.scope;
        EXPECT_EQ(claims.contains("given_name"), c.profile) << c.scope;
        EXPECT_EQ(claims.contains("email"), c.email) << c.scope;
    }
}

TEST(IdToken, ABrowserAlreadySignedInGivesTheTimeThePasswordWasEntered) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    const auto first = epoch(f.clock.now);
    sign_in(browser, {}, kWeb);
    f.clock.advance(std::chrono::minutes(20));
    // The web client gets its code straight away from the signed-in browser.
    auto body = sign_in(browser, {{"nonce", "second"}}, kWeb);
    const auto claims = decode(browser, body["id_token"]).claims;
    EXPECT_EQ(claims["auth_time"], first);
    EXPECT_EQ(claims["iat"], first + 20 * 60);
    EXPECT_EQ(claims["nonce"], "second");
}

TEST(IdToken, RefreshGivesANewOneWithoutTheNonceAndWithTheFirstSignInTime) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    const auto signed_in_at = epoch(f.clock.now);
    auto body = sign_in(browser, {{"nonce", "once"}});
    f.clock.advance(std::chrono::minutes(30));
    Reply again = refresh(browser, body["refresh_token"]);
    ASSERT_EQ(again.status(), 200) << again.body();
    Jwt id = decode(browser, again.json()["id_token"]);
    EXPECT_TRUE(id.signature_ok);
    EXPECT_FALSE(id.claims.contains("nonce"));
    EXPECT_EQ(id.claims["auth_time"], signed_in_at);
    EXPECT_EQ(id.claims["iat"], signed_in_at + 30 * 60);
    EXPECT_EQ(id.claims["sub"], decode(browser, body["id_token"]).claims["sub"]);
}

TEST(IdToken, ANonceThatCannotBeSignedIsRefusedAtTheRedirect) {
    Fixture f;
    Browser browser{*f.server};
    for (const std::string& nonce : {std::string(256, 'n'), std::string("two words"), std::string("caf\xc3\xa9")}) {
        Pkce pkce;
        auto params = authorize_params(kCallback, pkce);
        params.emplace_back("nonce", nonce);
        Reply reply = browser.get(authorize_url(params));
        ASSERT_EQ(reply.status(), 302) << nonce;
        EXPECT_EQ(reply.redirect_query().value("error"), "invalid_request") << nonce;
    }
}

TEST(IdToken, DiscoveryAdvertisesItConsistentlyInBothDocuments) {
    Fixture f;
    Browser browser{*f.server};
    auto oidc = browser.get("/.well-known/openid-configuration").json();
    EXPECT_EQ(oidc, browser.get("/.well-known/oauth-authorization-server").json());
    EXPECT_EQ(oidc["issuer"], kOrigin);
    EXPECT_EQ(oidc["id_token_signing_alg_values_supported"], nlohmann::json({"EdDSA"}));
    EXPECT_EQ(oidc["subject_types_supported"], nlohmann::json({"public"}));
    EXPECT_EQ(oidc["response_types_supported"], nlohmann::json({"code"}));
    for (const char* claim : {"sub", "iss", "aud", "exp", "iat", "auth_time", "nonce", "sid", "name", "email"})
        EXPECT_NE(std::find(oidc["claims_supported"].begin(), oidc["claims_supported"].end(), claim),
                  oidc["claims_supported"].end())
                << claim;
    for (const char* required : {"authorization_endpoint", "token_endpoint", "userinfo_endpoint", "jwks_uri"})
        EXPECT_EQ(oidc[required].get<std::string>().rfind(kOrigin, 0), 0u) << required;
}

} // namespace
} // namespace penwold::auth::testing
