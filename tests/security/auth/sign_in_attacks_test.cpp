// Attacks on signing in: a local program taking a code from a signed-in
// browser, failed passwords used to keep the writer out, forged client
// addresses, account creation used to probe or flood, and two tabs whose
// refreshes cross. Each case runs against the authorization server in
// process, with a manual clock, in well under a second.

#include "fixture.hpp"
#include "http/client_address.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace penwold::auth::testing {
namespace {

// Each test builds its own Fixture, which holds the server, the store and a clock that moves only
// when told to, then sends requests through Browser objects whose cookies and address stand for
// one client. Helpers first fetch a page for its CSRF token and then post the form with the same
// Browser. Sign-in tests check statuses and redirects under consent and throttling, account
// creation is run against its two limits, and refresh tests follow one chain of tokens from an
// exchanged code. Order matters throughout, since failure counts, sessions and used tokens carry
// over from request to request within a test.
const std::string kLoopback = "http://127.0.0.1:47001/callback";
const std::string kEmail = "ada@example.com";

// Looks for the bare text anywhere in the redirect target, so the checks that no code was given
// are strict: even a parameter whose name merely ends in "code" would fail them.
bool carries_code(const Reply& reply) {
    return reply.location().find("code=") != std::string::npos;
}

// Signs the browser in for the account page, so it has a live session.
void sign_in_to_account_page(Browser& browser, const std::string& email = kEmail,
                             const std::string& password = kPassword) {
    // The page has to come first: the form is accepted only with the token issued to this browser.
    Reply page = browser.get("/user");
    Reply reply = browser.post(
            "/oauth/sign-in",
            {{"csrf_token", hidden_value(page.body(), "csrf_token")}, {"email", email}, {"password", password}});
    // A failed ASSERT returns from this helper only; the test that called it keeps running.
    ASSERT_EQ(reply.status(), 303) << reply.body();
}

// Returns the reply instead of asserting on it, because callers expect different outcomes: 303
// when signed in, 401 for a wrong password, 429 while throttled. The extra headers go on both
// requests, so the page and the post appear to come from the same client.
Reply try_password(Browser& browser, const std::string& password, const std::string& email = kEmail,
                   const std::map<std::string, std::string>& headers = {}) {
    Reply page = browser.send(http::Verb::get, "/user", {}, {}, headers);
    return browser.send(http::Verb::post, "/oauth/sign-in",
                        http::encode_form({{"csrf_token", hidden_value(page.body(), "csrf_token")},
                                           {"email", email},
                                           {"password", password}}),
                        "application/x-www-form-urlencoded", headers);
}

// ---------------------------------------------------------------- consent

TEST(SignInAttack, SignedInBrowserGivesNoCodeToALoopbackPortWithoutConsent) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    sign_in_to_account_page(browser);
    // The PKCE pair belongs to the program asking for the code, so it could redeem any code it
    // received. PKCE gives no protection in this situation, and consent is what has to stop it.
    Pkce attacker;

    // With prompt=none the server may not show a page, so it has to answer with an error redirect;
    // the other two cases stop at the consent page with 200.
    struct Case {
        const char* name;
        const char* prompt; // nullptr: none sent
        int status;
        const char* error; // in the redirect, when it redirects
    } cases[] = {
            {"no prompt", nullptr, 200, nullptr},
            {"prompt=consent", "consent", 200, nullptr},
            {"prompt=none", "none", 302, "consent_required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto params = authorize_params(kLoopback, attacker);
        if (c.prompt) params.emplace_back("prompt", c.prompt);
        Reply reply = browser.get(authorize_url(params));
        EXPECT_EQ(reply.status(), c.status);
        EXPECT_FALSE(carries_code(reply)) << reply.location();
        if (c.error)
            EXPECT_EQ(reply.redirect_query().value("error"), c.error);
        else {
            EXPECT_TRUE(is_consent_page(reply));
            // The page must name the application and the exact host and port, so that the person
            // can tell what is asking.
            EXPECT_NE(reply.body().find("Sign in to Penwold on this computer?"), std::string::npos);
            EXPECT_NE(reply.body().find("Penwold for desktop"), std::string::npos);
            EXPECT_NE(reply.body().find("127.0.0.1:47001"), std::string::npos);
        }
    }
}

TEST(SignInAttack, ConsentIsAskedAfterThePasswordTooAndOnlyThisSessionCanGiveIt) {
    Fixture f;
    f.make_user();
    Browser writer{*f.server};
    Pkce pkce;
    auto params = authorize_params(kLoopback, pkce);
    Reply page = writer.get(authorize_url(params));
    // The authorization parameters travel along with the credentials, so the request survives the
    // sign-in step and the reply can go on to consent.
    http::Pairs form = {{"csrf_token", hidden_value(page.body(), "csrf_token")}};
    for (auto& p : params) form.push_back(p);
    form.emplace_back("email", kEmail);
    form.emplace_back("password", kPassword);
    Reply consent = writer.post("/oauth/sign-in", form);
    ASSERT_TRUE(is_consent_page(consent)) << consent.status() << consent.body();

    // Another browser cannot answer it with the page's token, nor this one
    // with a made-up token.
    Browser stranger{*f.server};
    // The token is genuine but arrives with another browser's cookies, so it is refused: it is
    // tied to the session that was shown the page.
    EXPECT_EQ(answer_consent(stranger, consent, params).status(), 403);
    http::Pairs forged = {{"csrf_token", "forged"}, {"decision", "allow"}};
    for (auto& p : params) forged.push_back(p);
    EXPECT_EQ(writer.post("/oauth/consent", forged).status(), 403);

    // A refusal still returns to the client, with the state value it sent, so the client can match
    // the answer to its request.
    Reply denied = answer_consent(writer, consent, params, "deny");
    EXPECT_EQ(denied.status(), 303);
    EXPECT_EQ(denied.redirect_query().value("error"), "access_denied");
    EXPECT_EQ(denied.redirect_query().value("state"), "st-1");

    // The same page is answered a second time. Neither the two 403 replies nor the denial used up
    // its token.
    Reply allowed = answer_consent(writer, consent, params);
    ASSERT_EQ(allowed.status(), 303);
    EXPECT_TRUE(carries_code(allowed));
    EXPECT_EQ(exchange(writer, allowed.redirect_query().value("code"), kLoopback, pkce.verifier).status(), 200);
}

TEST(SignInAttack, TheWebClientOnTheServicesOwnOriginStillSignsInSilently) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    sign_in_to_account_page(browser);
    Pkce pkce;
    // Same signed-in browser as in the loopback case, but the redirect goes to the service's own
    // origin, so the code comes at once with no page between.
    Reply reply = browser.get(authorize_url(authorize_params(std::string(kOrigin) + "/callback", pkce, kWeb)));
    EXPECT_EQ(reply.status(), 302);
    EXPECT_TRUE(carries_code(reply));
}

// ---------------------------------------------------------------- throttling

TEST(SignInAttack, FailuresFromOneAddressDoNotKeepTheWriterOutFromAnother) {
    Fixture f;
    f.make_user();
    Browser attacker{*f.server};
    attacker.address = "198.51.100.7";
    // The clock stands still, so the waits never run out during the loop. The correct password is
    // then refused as well, which shows that the throttle decides regardless of whether the
    // password is right.
    for (int i = 0; i < 30; ++i) try_password(attacker, "wrong guess " + std::to_string(i));
    EXPECT_EQ(try_password(attacker, kPassword).status(), 429);

    Browser writer{*f.server};
    writer.address = "203.0.113.5";
    // Same account and same moment, different address: failures are not counted against the
    // account alone.
    EXPECT_EQ(try_password(writer, kPassword).status(), 303);
}

TEST(SignInAttack, TheDelayGrowsWithEachFailureAndEnds) {
    Fixture f;
    f.make_user();
    Browser attacker{*f.server};
    // The fifth failure is still answered 401, but it starts the first wait, so the sixth try is
    // the one refused.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(try_password(attacker, "wrong").status(), 401);
    // Past the free failures, each failure doubles the wait: 2 s, 4 s, 8 s.
    for (int wait : {2, 4, 8}) {
        SCOPED_TRACE(wait);
        Reply refused = try_password(attacker, "wrong");
        EXPECT_EQ(refused.status(), 429);
        EXPECT_NE(refused.body().find("wait " + std::to_string(wait) + " seconds"), std::string::npos);
        // One second before the end the try is still refused. The two refused tries in each round
        // neither count as failures nor extend the wait: after the 2 s round, the single 401
        // raises it to 4 s, not further.
        f.clock.advance(std::chrono::seconds(wait - 1));
        EXPECT_EQ(try_password(attacker, "wrong").status(), 429);
        f.clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(try_password(attacker, "wrong").status(), 401);
    }
    // The right password works as soon as the wait is over, and clears it.
    f.clock.advance(std::chrono::seconds(16));
    // The 401 that ended the 8 s round doubled the wait once more, hence the 16 seconds passed
    // before this try.
    EXPECT_EQ(try_password(attacker, kPassword).status(), 303);
}

TEST(SignInAttack, AKnownDeviceSignsInWhileOthersAtItsAddressAreThrottled) {
    Fixture f;
    f.make_user();
    Browser writer{*f.server};
    writer.address = "192.0.2.50"; // shared with the attacker (one NAT)
    sign_in_to_account_page(writer);
    ASSERT_TRUE(writer.cookies.count("penwold_device"));
    // Dropping only the session leaves the device cookie, so the later try is a real password
    // sign-in from a known device.
    writer.cookies.erase("penwold_session");

    Browser attacker{*f.server};
    attacker.address = writer.address;
    for (int i = 0; i < 60; ++i) try_password(attacker, "wrong guess " + std::to_string(i));
    EXPECT_EQ(try_password(attacker, kPassword).status(), 429);
    // Without the device cookie the writer waits as well; with it, not.
    Browser fresh{*f.server};
    fresh.address = writer.address;
    EXPECT_EQ(try_password(fresh, kPassword).status(), 429);
    EXPECT_EQ(try_password(writer, kPassword).status(), 303);

    // A device cookie of another account is no way around the throttle.
    f.make_user("eve@example.com", "Eve", "eve's own password");
    Browser eve{*f.server};
    eve.address = writer.address;
    // Eve has no device cookie yet and shares the throttled address, but her first sign-in passes:
    // the failures there were against another account. Her cookie then vouches for her own account
    // only.
    sign_in_to_account_page(eve, "eve@example.com", "eve's own password");
    eve.cookies.erase("penwold_session");
    EXPECT_EQ(try_password(eve, kPassword).status(), 429);
}

TEST(SignInAttack, ForwardedAddressesCountOnlyFromTrustedProxies) {
    AuthConfig config = test_config();
    // Has to be set before the Fixture is built from this configuration.
    config.trusted_proxies = {"10.0.0.1"};
    Fixture f(config);
    f.make_user();

    // Behind the proxy, an attacker's failures are the attacker's alone.
    Browser attacker{*f.server};
    // Both browsers connect from the proxy's address, so only the forwarded header tells them
    // apart.
    attacker.address = "10.0.0.1";
    const std::map<std::string, std::string> from_attacker = {{"X-Forwarded-For", "198.51.100.7"}};
    for (int i = 0; i < 30; ++i) try_password(attacker, "wrong", kEmail, from_attacker);
    EXPECT_EQ(try_password(attacker, kPassword, kEmail, from_attacker).status(), 429);
    Browser writer{*f.server};
    writer.address = "10.0.0.1";
    EXPECT_EQ(try_password(writer, kPassword, kEmail, {{"X-Forwarded-For", "203.0.113.5"}}).status(), 303);

    // Straight to the service, a made-up header changes nothing.
    Browser direct{*f.server};
    direct.address = "198.51.100.9";
    // Each try claims a new address, .0 to .29, and the last one claims .99. If the header were
    // believed, no address would gather more than one failure and the final sign-in would succeed;
    // the 429 shows they all counted against 198.51.100.9.
    for (int i = 0; i < 30; ++i)
        try_password(direct, "wrong", kEmail, {{"X-Forwarded-For", "203.0.113." + std::to_string(i)}});
    EXPECT_EQ(try_password(direct, kPassword, kEmail, {{"X-Forwarded-For", "203.0.113.99"}}).status(), 429);
}

TEST(SignInAttack, ClientAddressReadsPastTrustedProxiesOnly) {
    const std::vector<std::string> trusted = {"10.0.0.1", "10.0.0.2", "::1"};
    struct Case {
        const char* name;
        const char* peer;
        std::vector<const char*> forwarded; // one header each
        const char* client;
    } cases[] = {
            {"untrusted peer: header ignored", "198.51.100.9", {"203.0.113.5"}, "198.51.100.9"},
            {"trusted peer, one hop", "10.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
            {"spoofed left entries are skipped", "10.0.0.1", {"1.2.3.4, 203.0.113.5"}, "203.0.113.5"},
            {"chain of our proxies", "10.0.0.1", {"203.0.113.5, 10.0.0.2"}, "203.0.113.5"},
            {"headers in order", "10.0.0.1", {"1.2.3.4", "203.0.113.5"}, "203.0.113.5"},
            {"trusted peer without the header", "10.0.0.1", {}, "10.0.0.1"},
            {"garbage hop: the proxy stands for it", "10.0.0.1", {"203.0.113.5, not-an-ip"}, "10.0.0.1"},
            {"IPv6 forms compare as addresses", "0:0:0:0:0:0:0:1", {"2001:DB8::5"}, "2001:db8::5"},
            {"v4-mapped peer", "::ffff:10.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::Request request{http::Verb::get, "/", 11};
        // Uses insert so that a second header is added beside the first rather than replacing it,
        // as the two-header case needs.
        for (const char* h : c.forwarded) request.insert("X-Forwarded-For", h);
        EXPECT_EQ(http::client_address(request, http::Peer{c.peer}, trusted), c.client);
    }
}

// ---------------------------------------------------------------- account creation

Reply create_account(Browser& browser, const std::string& email, const std::string& password = "a long password") {
    Reply page = browser.get("/oauth/create-account");
    return browser.post("/oauth/create-account", {{"csrf_token", hidden_value(page.body(), "csrf_token")},
                                                  {"name", "New Writer"},
                                                  {"email", email},
                                                  {"password", password}});
}

TEST(SignInAttack, AccountCreationIsLimitedPerAddressAndForEveryone) {
    AuthConfig config = test_config();
    // The limits differ so that each can be reached alone: three accounts exhaust one address
    // while the shared minute still has room for two.
    config.account_creation_per_address_per_hour = 3;
    config.account_creation_per_minute = 5;
    Fixture f(config);
    Browser one{*f.server};
    one.address = "198.51.100.1";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(create_account(one, "w" + std::to_string(i) + "@example.com").status(), 303);
    Reply refused = create_account(one, "w3@example.com");
    EXPECT_EQ(refused.status(), 429);
    // The refusal comes before anything is stored.
    EXPECT_FALSE(f.store->find_user_by_email("w3@example.com"));

    // Two more from elsewhere fill the minute for everyone.
    for (const char* address : {"198.51.100.2", "198.51.100.3"}) {
        // Three accounts plus these two make five, the limit per minute. The refused fourth
        // request did not count, or the second of these would already be turned away.
        Browser other{*f.server};
        other.address = address;
        EXPECT_EQ(create_account(other, std::string("x") + address + "@example.com").status(), 303);
    }
    Browser late{*f.server};
    late.address = "198.51.100.4";
    // This address has created nothing yet, so only the shared limit can refuse it; a minute later
    // the same request passes.
    EXPECT_EQ(create_account(late, "late@example.com").status(), 429);
    f.clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(create_account(late, "late@example.com").status(), 303);
    // The address's own hour is not over.
    EXPECT_EQ(create_account(one, "w3@example.com").status(), 429);
}

TEST(SignInAttack, AccountCreationNeverConfirmsThatAnEmailHasAnAccount) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    // The capitals differ from the stored address, yet the account is still found, so letter case
    // does not get round the check.
    Reply taken = create_account(browser, "ADA@example.com");
    EXPECT_EQ(taken.status(), 400);
    for (const char* telling : {"already exists", "already registered", "is taken", "in use"})
        EXPECT_EQ(taken.body().find(telling), std::string::npos) << telling;
    EXPECT_NE(taken.body().find("An account cannot be created with these details"), std::string::npos);
}

// ---------------------------------------------------------------- refresh tokens

struct Family {
    std::string first; // the refresh token from the code
};

// Throws on failure because it returns a value, and gtest's ASSERT macros work only in functions
// returning void.
Family signed_in_family(Fixture& f, Browser& browser) {
    Pkce pkce;
    auto params = authorize_params(kLoopback, pkce);
    Reply reply = sign_in_through_page(browser, params, kEmail, kPassword);
    if (reply.status() != 303) throw std::runtime_error("sign-in failed: " + reply.body());
    Reply tokens = exchange(browser, reply.redirect_query().value("code"), kLoopback, pkce.verifier);
    (void)f;
    return {tokens.json()["refresh_token"].get<std::string>()};
}

// Both limits of the grace period are covered: with 5 seconds, a repeat at second 5 still succeeds
// and one at second 6 does not. A period of 0 allows no repeat at all, even in the same instant.
TEST(RefreshAttack, ARotatedTokenPresentedAgainSoonGetsTheSameSuccessorAndLaterRevokes) {
    struct Case {
        const char* name;
        int seconds_later;
        bool successor_used_first;
        int status;
        bool family_lives;
        int grace = 5;
    } cases[] = {
            {"at once: two tabs", 0, false, 200, true},
            {"within the grace period", 5, false, 200, true},
            {"after the grace period", 6, false, 400, false},
            {"after the successor was used", 1, true, 400, false},
            {"no grace period set: at once is reuse", 0, false, 400, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthConfig config = test_config();
        config.refresh_reuse_grace = std::chrono::seconds(c.grace);
        Fixture f(config);
        f.make_user();
        Browser browser{*f.server};
        auto family = signed_in_family(f, browser);
        Reply first = refresh(browser, family.first);
        ASSERT_EQ(first.status(), 200);
        const std::string successor = first.json()["refresh_token"];
        std::string latest = successor;
        // Keeps the newest token of the chain, so the last check asks whether the family lives and
        // not whether an already used token is refused.
        if (c.successor_used_first) latest = refresh(browser, successor).json()["refresh_token"];
        f.clock.advance(std::chrono::seconds(c.seconds_later));

        Reply again = refresh(browser, family.first);
        EXPECT_EQ(again.status(), c.status) << again.body();
        // A tolerated repeat must return the very token given before; a fresh one would split the
        // chain in two.
        if (c.status == 200)
            EXPECT_EQ(again.json()["refresh_token"], successor);
        else
            EXPECT_EQ(again.json()["error"], "invalid_grant");
        // After a refused repeat even the newest, otherwise valid token stops working, because the
        // whole family is revoked.
        EXPECT_EQ(refresh(browser, latest).status() == 200, c.family_lives);
    }
}

TEST(RefreshAttack, ConcurrentRefreshesWithOneTokenAllSucceedWithOneSuccessor) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto family = signed_in_family(f, browser);
    constexpr int kTabs = 4;
    // Sized before the threads start, so each writes only its own element and no lock is needed.
    std::vector<Reply> replies(kTabs);
    {
        std::vector<std::thread> tabs;
        for (int i = 0; i < kTabs; ++i)
            tabs.emplace_back([&, i] {
                // A browser per thread keeps cookies unshared; the server and the token are what
                // the threads compete for.
                Browser tab{*f.server};
                replies[i] = refresh(tab, family.first);
            });
        // All threads must finish before the replies are read, and the checks then run on the
        // test's own thread.
        for (auto& t : tabs) t.join();
    }
    for (const auto& r : replies) ASSERT_EQ(r.status(), 200) << r.body();
    for (const auto& r : replies) EXPECT_EQ(r.json()["refresh_token"], replies[0].json()["refresh_token"]);
    EXPECT_EQ(refresh(browser, replies[0].json()["refresh_token"]).status(), 200);
}

TEST(RefreshAttack, AnotherClientPresentingARotatedTokenStillEndsTheFamily) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    auto family = signed_in_family(f, browser);
    Reply first = refresh(browser, family.first);
    ASSERT_EQ(first.status(), 200);
    // No time has passed, so the original client would have received the successor again. The
    // grace period does not extend to a different client, and the next line shows that the
    // successor is revoked too.
    EXPECT_EQ(refresh(browser, family.first, "PenwoldStaging01").status(), 400);
    EXPECT_EQ(refresh(browser, first.json()["refresh_token"]).status(), 400);
}

} // namespace
} // namespace penwold::auth::testing
