// Two service instances on one PostgreSQL: each its own AuthServer and its
// own connections, one signing key file between them. A writer who signs in
// through one works through the other, and a revocation on one is in force
// on both from the next request (the verified-token cache only spares the
// signature check; the family is read from the database every time), and
// the sign-in throttle counts failures wherever they land.
#include "auth/postgres_account_store.hpp"
#include "engines.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace penwold::auth::testing {
namespace {

const std::string kCallback = "http://127.0.0.1:5280/callback";

struct Instances {
    TempFolder folder;
    ManualClock clock;
    penwold::testing::EngineDatabase db{penwold::testing::Engine::postgresql};
    std::unique_ptr<AuthServer> one = instance("shared.key");
    std::unique_ptr<AuthServer> two = instance("shared.key");

    std::unique_ptr<AuthServer> instance(const std::string& key_file) {
        AuthConfig config = test_config();
        config.signing_key_file = (folder.path() / key_file).string();
        return std::make_unique<AuthServer>(std::move(config), db.account_store(2), [this] { return clock.now; });
    }
};

bool accepted(AuthServer& server, const std::string& access_token) {
    return server.authenticate(bearer_request("Bearer " + access_token)).has_value();
}

struct Tokens {
    std::string access;
    std::string refresh;
};

Tokens tokens_of(const Reply& reply) {
    EXPECT_EQ(reply.status(), 200) << reply.body();
    auto body = reply.json();
    return {body.value("access_token", ""), body.value("refresh_token", "")};
}

// Signs in on the page of `page_server` and redeems the code on `token_server`.
Tokens sign_in(AuthServer& page_server, AuthServer& token_server) {
    Browser on_page{page_server};
    Pkce pkce;
    auto params = authorize_params(kCallback, pkce);
    params.emplace_back("prompt", "login");
    Reply reply = sign_in_through_page(on_page, params, "ada@example.com", kPassword);
    EXPECT_EQ(reply.status(), 303) << reply.body();
    Browser on_token{token_server};
    on_token.cookies = on_page.cookies;
    return tokens_of(exchange(on_token, reply.redirect_query().value("code"), kCallback, pkce.verifier));
}

TEST(TwoInstances, ASignInOnOneWorksThroughTheOther) {
    Instances s;
    s.one->create_user("ada@example.com", "Ada Lovelace", kPassword);
    Tokens first = sign_in(*s.one, *s.two);
    EXPECT_TRUE(accepted(*s.one, first.access));
    EXPECT_TRUE(accepted(*s.two, first.access));

    Browser on_one{*s.one};
    Tokens next = tokens_of(refresh(on_one, first.refresh));
    EXPECT_TRUE(accepted(*s.two, next.access));

    // The key file is what ties them: an instance with a key of its own
    // refuses the others' tokens.
    auto stranger = s.instance("other.key");
    EXPECT_FALSE(accepted(*stranger, next.access));
}

TEST(TwoInstances, ARefreshTokenReusedOnOneEndsTheSessionOnBoth) {
    Instances s;
    s.one->create_user("ada@example.com", "Ada Lovelace", kPassword);
    Tokens first = sign_in(*s.two, *s.one);
    Browser on_two{*s.two};
    Tokens second = tokens_of(refresh(on_two, first.refresh));
    // Both instances have verified (and cached) the live access token.
    ASSERT_TRUE(accepted(*s.one, second.access));
    ASSERT_TRUE(accepted(*s.two, second.access));

    // The spent token comes back through the other instance, past the
    // grace for a repeated refresh.
    s.clock.advance(std::chrono::minutes(5));
    Browser on_one{*s.one};
    Reply reuse = refresh(on_one, first.refresh);
    EXPECT_EQ(reuse.status(), 400) << reuse.body();
    EXPECT_EQ(reuse.json().value("error", ""), "invalid_grant");

    EXPECT_FALSE(accepted(*s.one, second.access));
    EXPECT_FALSE(accepted(*s.two, second.access));
    EXPECT_EQ(refresh(on_two, second.refresh).status(), 400);
}

// One password try: the page from one instance, the form posted to the
// other (its form token is signed with the shared key).
int try_password(AuthServer& page_server, AuthServer& post_server, const std::string& password) {
    Browser page_browser{page_server};
    Reply page = page_browser.get("/user");
    Browser post_browser{post_server};
    post_browser.cookies = page_browser.cookies;
    return post_browser
            .post("/oauth/sign-in", {{"csrf_token", hidden_value(page.body(), "csrf_token")},
                                     {"email", "ada@example.com"},
                                     {"password", password}})
            .status();
}

TEST(TwoInstances, FailedSignInsCountTowardsTheThrottleWhicheverInstanceTheyReach) {
    Instances s;
    s.one->create_user("ada@example.com", "Ada Lovelace", kPassword);
    // The free failures spread over both instances...
    for (int i = 0; i < 5; ++i) {
        AuthServer& here = i % 2 == 0 ? *s.one : *s.two;
        AuthServer& there = i % 2 == 0 ? *s.two : *s.one;
        EXPECT_EQ(try_password(here, there, "wrong " + std::to_string(i)), 401) << i;
    }
    // ...are used up on both.
    EXPECT_EQ(try_password(*s.one, *s.one, "wrong again"), 429);
    EXPECT_EQ(try_password(*s.two, *s.two, kPassword), 429);
    s.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(try_password(*s.two, *s.one, kPassword), 303);
}

} // namespace
} // namespace penwold::auth::testing
