// The authorization endpoint and its pages: which redirects and challenges
// are accepted, what comes back, CSRF, prompt=login, rate limiting.

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace penwold::auth::testing {
namespace {

enum class Expect {
    code,           // signed in, redirected with a code that exchanges
    page_error,     // an error page, never a redirect
    redirect_error, // back to the redirect URI with `error`
    grant_refused,  // a code, but the exchange fails with invalid_grant
};

struct MatrixCase {
    const char* name;
    std::string client = kDesktop;
    std::string redirect_uri;
    std::optional<std::string> method = "S256"; // nullopt: parameter left out
    bool send_challenge = true;
    bool plain_challenge = false; // challenge = verifier, as `plain` would
    bool wrong_verifier = false;
    Expect expect = Expect::code;
    std::string error = {};
};

TEST(Authorize, RedirectAndPkceMatrix) {
    const std::string web_callback = std::string(kOrigin) + "/callback";
    const MatrixCase cases[] = {
            {"loopback port 5280", kDesktop, "http://127.0.0.1:5280/callback"},
            {"loopback port 5283", kDesktop, "http://127.0.0.1:5283/callback"},
            {"loopback port 1", kDesktop, "http://127.0.0.1:1/callback"},
            {"loopback port 65535", kDesktop, "http://127.0.0.1:65535/callback"},
            {"ephemeral port", kDesktop, "http://127.0.0.1:49213/callback"},
            {"web client on its origin", kWeb, web_callback},
            {"localhost", kDesktop, "http://localhost:5280/callback", "S256", true, false, false, Expect::page_error},
            {"another host", kDesktop, "http://example.com:5280/callback", "S256", true, false, false,
             Expect::page_error},
            {"another loopback address", kDesktop, "http://127.0.0.2:5280/callback", "S256", true, false, false,
             Expect::page_error},
            {"IPv6 loopback", kDesktop, "http://[::1]:5280/callback", "S256", true, false, false, Expect::page_error},
            {"another path", kDesktop, "http://127.0.0.1:5280/cb", "S256", true, false, false, Expect::page_error},
            {"trailing slash", kDesktop, "http://127.0.0.1:5280/callback/", "S256", true, false, false,
             Expect::page_error},
            {"escaped path", kDesktop, "http://127.0.0.1:5280/%63allback", "S256", true, false, false,
             Expect::page_error},
            {"https scheme", kDesktop, "https://127.0.0.1:5280/callback", "S256", true, false, false,
             Expect::page_error},
            {"custom scheme", kDesktop, "penwold://127.0.0.1:5280/callback", "S256", true, false, false,
             Expect::page_error},
            {"userinfo", kDesktop, "http://user@127.0.0.1:5280/callback", "S256", true, false, false,
             Expect::page_error},
            {"host hidden behind userinfo", kDesktop, "http://127.0.0.1:5280@evil.example/callback", "S256", true,
             false, false, Expect::page_error},
            {"fragment", kDesktop, "http://127.0.0.1:5280/callback#x", "S256", true, false, false, Expect::page_error},
            {"query", kDesktop, "http://127.0.0.1:5280/callback?next=evil", "S256", true, false, false,
             Expect::page_error},
            {"no port", kDesktop, "http://127.0.0.1/callback", "S256", true, false, false, Expect::page_error},
            {"port 0", kDesktop, "http://127.0.0.1:0/callback", "S256", true, false, false, Expect::page_error},
            {"port 65536", kDesktop, "http://127.0.0.1:65536/callback", "S256", true, false, false, Expect::page_error},
            {"desktop callback for the web client", kWeb, "http://127.0.0.1:5280/callback", "S256", true, false, false,
             Expect::page_error},
            {"web client, other path", kWeb, std::string(kOrigin) + "/elsewhere", "S256", true, false, false,
             Expect::page_error},
            {"unknown client", "SomebodyElse0001", "http://127.0.0.1:5280/callback", "S256", true, false, false,
             Expect::page_error},
            {"missing challenge", kDesktop, "http://127.0.0.1:5280/callback", "S256", false, false, false,
             Expect::redirect_error, "invalid_request"},
            {"plain method", kDesktop, "http://127.0.0.1:5280/callback", "plain", true, true, false,
             Expect::redirect_error, "invalid_request"},
            {"missing method", kDesktop, "http://127.0.0.1:5280/callback", std::nullopt, true, false, false,
             Expect::redirect_error, "invalid_request"},
            {"wrong verifier", kDesktop, "http://127.0.0.1:5280/callback", "S256", true, false, true,
             Expect::grant_refused, "invalid_grant"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.make_user();
        Browser browser{*f.server};
        Pkce pkce;
        const std::string state = "state with spaces/+&=%25 " + std::string(c.name);
        http::Pairs params = {{"response_type", "code"},
                              {"client_id", c.client},
                              {"redirect_uri", c.redirect_uri},
                              {"scope", "openid profile email offline_access"},
                              {"state", state}};
        if (c.send_challenge) params.emplace_back("code_challenge", c.plain_challenge ? pkce.verifier : pkce.challenge);
        if (c.method) params.emplace_back("code_challenge_method", *c.method);
        params.emplace_back("prompt", "login");

        Reply reply = sign_in_through_page(browser, params, "ada@example.com", kPassword);
        switch (c.expect) {
        case Expect::page_error:
            EXPECT_EQ(reply.status(), 400);
            EXPECT_EQ(reply.location(), "");
            EXPECT_NE(reply.body().find("Sign-in stopped"), std::string::npos);
            break;
        case Expect::redirect_error: {
            ASSERT_EQ(reply.status(), 302);
            EXPECT_EQ(reply.location().rfind(c.redirect_uri + "?", 0), 0u) << reply.location();
            auto q = reply.redirect_query();
            EXPECT_EQ(q.get("error"), c.error);
            EXPECT_FALSE(q.value("error_description").empty());
            EXPECT_EQ(q.get("state"), state);
            EXPECT_FALSE(q.has("code"));
            break;
        }
        case Expect::code:
        case Expect::grant_refused: {
            ASSERT_EQ(reply.status(), 303) << reply.body();
            EXPECT_EQ(reply.location().rfind(c.redirect_uri + "?", 0), 0u) << reply.location();
            auto q = reply.redirect_query();
            EXPECT_EQ(q.get("state"), state);
            EXPECT_EQ(q.get("iss"), kOrigin);
            auto code = q.value("code");
            ASSERT_EQ(code.size(), 43u);
            Reply token = exchange(browser, code, c.redirect_uri, c.wrong_verifier ? Pkce().verifier : pkce.verifier,
                                   c.client);
            if (c.expect == Expect::code) {
                EXPECT_EQ(token.status(), 200) << token.body();
                EXPECT_EQ(token.json().value("token_type", ""), "Bearer");
            } else {
                EXPECT_EQ(token.status(), 400);
                EXPECT_EQ(token.json().value("error", ""), c.error);
            }
            break;
        }
        }
    }
}

TEST(Authorize, OtherRedirectableErrorsKeepTheState) {
    struct Case {
        const char* name;
        const char* param;
        const char* value;
        const char* error;
    } cases[] = {
            {"token response type", "response_type", "token", "unsupported_response_type"},
            {"unknown scope", "scope", "openid admin", "invalid_scope"},
            {"unknown prompt", "prompt", "sideways", "invalid_request"},
            {"short challenge", "code_challenge", "abc", "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Browser browser{*f.server};
        Pkce pkce;
        auto params = authorize_params("http://127.0.0.1:5281/callback", pkce, kDesktop, "keep-me");
        for (auto& [n, v] : params)
            if (n == c.param) v = c.value;
        if (std::string(c.param) == "prompt") params.emplace_back("prompt", c.value);
        Reply reply = browser.get(authorize_url(params));
        ASSERT_EQ(reply.status(), 302);
        EXPECT_EQ(reply.redirect_query().get("error"), c.error);
        EXPECT_EQ(reply.redirect_query().get("state"), "keep-me");
    }
}

TEST(Authorize, PagesAreSelfContainedAndCarryTheRequest) {
    Fixture f;
    Browser browser{*f.server};
    Pkce pkce;
    auto params = authorize_params("http://127.0.0.1:5280/callback", pkce, kDesktop, "<script>alert(1)</script>");
    Reply page = browser.get(authorize_url(params));
    ASSERT_EQ(page.status(), 200);
    EXPECT_EQ(page.header(http::beast_http::field::content_type), "text/html; charset=utf-8");
    const auto& html = page.body();
    for (const char* text : {"#f2efe9", "#fbfaf8", "#211f1c", "#1c1a18", "Penwold", "Write quietly.", "height:34px",
                             "prefers-color-scheme:dark"})
        EXPECT_NE(html.find(text), std::string::npos) << text;
    // Nothing from elsewhere: no external stylesheets, scripts or images.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(html.find("src=\"http"), std::string::npos);
    EXPECT_EQ(hidden_value(html, "state"), "&lt;script&gt;alert(1)&lt;/script&gt;");
    EXPECT_EQ(hidden_value(html, "redirect_uri"), "http://127.0.0.1:5280/callback");
    EXPECT_EQ(hidden_value(html, "csrf_token").size(), 43u);
    auto csp = std::string(page.response["Content-Security-Policy"]);
    EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
    ASSERT_TRUE(page.set_cookie("penwold_pre"));
    EXPECT_NE(page.set_cookie("penwold_pre")->find("HttpOnly"), std::string::npos);
}

TEST(Authorize, SignInFormRefusesAForgedOrMissingCsrfToken) {
    Fixture f;
    f.make_user();
    Pkce pkce;
    auto params = authorize_params("http://127.0.0.1:5280/callback", pkce);

    Browser victim{*f.server};
    Reply page = victim.get(authorize_url(params));
    const std::string good = hidden_value(page.body(), "csrf_token");

    Browser attacker{*f.server};
    Reply attacker_page = attacker.get(authorize_url(params));
    const std::string attackers = hidden_value(attacker_page.body(), "csrf_token");
    // One character changed; it must differ from the one it replaces, or the
    // "garbled" token would be the real one now and then.
    std::string garbled = good;
    garbled.back() = garbled.back() == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::optional<std::string> token;
        int status;
    } cases[] = {
            {"no token", std::nullopt, 403},
            {"token of another browser", attackers, 403},
            {"garbled token", garbled, 403},
            {"the page's own token: on to the consent step", good, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http::Pairs form;
        if (c.token) form.emplace_back("csrf_token", *c.token);
        for (auto& p : params) form.push_back(p);
        form.emplace_back("email", "ada@example.com");
        form.emplace_back("password", kPassword);
        EXPECT_EQ(victim.post("/oauth/sign-in", form).status(), c.status);
    }
}

TEST(Authorize, SignInPostRevalidatesTheCarriedRequest) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    Pkce pkce;
    auto params = authorize_params("http://127.0.0.1:5280/callback", pkce);
    Reply page = browser.get(authorize_url(params));
    http::Pairs form = {{"csrf_token", hidden_value(page.body(), "csrf_token")}};
    for (auto p : params) {
        if (p.first == "redirect_uri") p.second = "http://evil.example/callback";
        form.push_back(p);
    }
    form.emplace_back("email", "ada@example.com");
    form.emplace_back("password", kPassword);
    Reply reply = browser.post("/oauth/sign-in", form);
    EXPECT_EQ(reply.status(), 400);
    EXPECT_EQ(reply.location(), "");
}

TEST(Authorize, BrowserSessionSkipsThePasswordUnlessPromptLogin) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    Pkce pkce;
    auto params = authorize_params("http://127.0.0.1:5280/callback", pkce);
    ASSERT_EQ(sign_in_through_page(browser, params, "ada@example.com", kPassword).status(), 303);
    auto session = browser.cookies.at("penwold_session");
    EXPECT_EQ(session.size(), 43u);

    // No password again; a desktop client still gets the consent step.
    Reply again = browser.get(authorize_url(params));
    ASSERT_TRUE(is_consent_page(again));
    EXPECT_EQ(again.body().find("type=\"password\""), std::string::npos);
    EXPECT_TRUE(answer_consent(browser, again, params).redirect_query().has("code"));

    auto with_prompt = params;
    with_prompt.emplace_back("prompt", "login");
    Reply asked = browser.get(authorize_url(with_prompt));
    EXPECT_EQ(asked.status(), 200);
    EXPECT_NE(asked.body().find("type=\"password\""), std::string::npos);
    EXPECT_EQ(hidden_value(asked.body(), "prompt"), "login");

    // A fresh sign-in replaces the session cookie (no fixation).
    ASSERT_EQ(sign_in_through_page(browser, with_prompt, "ada@example.com", kPassword).status(), 303);
    EXPECT_NE(browser.cookies.at("penwold_session"), session);
    EXPECT_FALSE(f.store->find_browser_session(token_hash(session),
                                               Time(std::chrono::floor<std::chrono::seconds>(f.clock.now))));

    auto none = authorize_params(std::string(kOrigin) + "/callback", pkce, kWeb);
    none.emplace_back("prompt", "none");
    Browser stranger{*f.server};
    Reply refused = stranger.get(authorize_url(none));
    ASSERT_EQ(refused.status(), 302);
    EXPECT_EQ(refused.redirect_query().get("error"), "login_required");
}

TEST(Authorize, CreateAccountOnThePageSignsInAndRedirects) {
    Fixture f;
    Browser browser{*f.server};
    Pkce pkce;
    auto params = authorize_params("http://127.0.0.1:5282/callback", pkce);
    Reply signin = browser.get(authorize_url(params));
    std::regex link("href=\"(/oauth/create-account\\?[^\"]+)\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(signin.body(), m, link));
    std::string href = m[1];
    for (std::size_t at; (at = href.find("&amp;")) != std::string::npos;) href.replace(at, 5, "&");
    Reply page = browser.get(href);
    ASSERT_EQ(page.status(), 200);
    http::Pairs form = {{"csrf_token", hidden_value(page.body(), "csrf_token")}};
    for (auto& p : params) form.push_back(p);

    struct Case {
        const char* name;
        const char* email;
        const char* full_name;
        const char* password;
        int status;
        const char* says;
    } cases[] = {
            {"bad email", "not-an-email", "Mary Shelley", "long enough pw", 400, "valid email"},
            {"no name", "mary@example.com", "   ", "long enough pw", 400, "Enter your name"},
            {"short password", "mary@example.com", "Mary Shelley", "short", 400, "at least 8"},
            {"eight spaces", "mary@example.com", "Mary Shelley", "        ", 400, "not only spaces"},
            {"tabs and no-break spaces", "mary@example.com", "Mary Shelley",
             "\t\t\xC2\xA0\xC2\xA0\xE2\x80\x83\xE3\x80\x80", 400, "not only spaces"},
            {"good", "mary@example.com", "Mary  Wollstonecraft Shelley", "long enough pw", 303, ""},
            {"taken, any case", "MARY@example.com", "Mary Again", "long enough pw", 400, "cannot be created"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fields = form;
        fields.emplace_back("name", c.full_name);
        fields.emplace_back("email", c.email);
        fields.emplace_back("password", c.password);
        Reply reply = browser.post("/oauth/create-account", fields);
        // A desktop client's code waits for the writer's consent.
        if (is_consent_page(reply)) reply = answer_consent(browser, reply, params);
        EXPECT_EQ(reply.status(), c.status);
        if (c.status == 303) {
            auto q = reply.redirect_query();
            Reply token = exchange(browser, q.value("code"), "http://127.0.0.1:5282/callback", pkce.verifier);
            ASSERT_EQ(token.status(), 200);
            auto user = f.store->find_user_by_email("mary@example.com");
            ASSERT_TRUE(user);
            EXPECT_EQ(user->name, "Mary Wollstonecraft Shelley");
            EXPECT_EQ(user->given_name, "Mary");
            EXPECT_EQ(user->family_name, "Wollstonecraft Shelley");
            EXPECT_EQ(user->password_hash.rfind("$argon2id$", 0), 0u);
        } else {
            EXPECT_NE(reply.body().find(c.says), std::string::npos) << reply.body();
        }
    }
}

// The looser limits: many addresses against one account, one address
// against many accounts. (The tight limit on the pair, the delays and the
// known device: tests/security/auth.)
TEST(Authorize, FailedSignInsSlowTheAccountAndTheAddressOnTheirOwn) {
    AuthConfig config = test_config();
    config.sign_in_free_failures = 2;
    config.sign_in_account_free_failures = 4;
    config.sign_in_address_free_failures = 4;
    Fixture f(config);
    f.make_user("ada@example.com");
    f.make_user("mary@example.com", "Mary Shelley");
    Pkce pkce;
    auto params = authorize_params("http://127.0.0.1:5280/callback", pkce);
    const auto from = [&](std::string address) {
        Browser b{*f.server};
        b.address = std::move(address);
        return b;
    };

    // Four addresses, one failure each, against ada.
    for (int i = 0; i < 4; ++i) {
        Browser b = from("198.51.100." + std::to_string(i));
        EXPECT_EQ(sign_in_through_page(b, params, "ada@example.com", "wrong password").status(), 401);
    }
    Browser fresh = from("203.0.113.5");
    Reply slowed = sign_in_through_page(fresh, params, "ada@example.com", kPassword);
    EXPECT_EQ(slowed.status(), 429);
    EXPECT_NE(slowed.body().find("wait 2 seconds"), std::string::npos) << slowed.body();
    Browser mary = from("203.0.113.5");
    EXPECT_EQ(sign_in_through_page(mary, params, "mary@example.com", kPassword).status(), 303);
    f.clock.advance(std::chrono::seconds(2));
    Browser later = from("203.0.113.5");
    EXPECT_EQ(sign_in_through_page(later, params, "ada@example.com", kPassword).status(), 303);

    // One address, one failure each against four accounts.
    for (const char* email : {"a@example.com", "b@example.com", "c@example.com", "d@example.com"}) {
        Browser b = from("198.51.100.99");
        EXPECT_EQ(sign_in_through_page(b, params, email, "wrong password").status(), 401);
    }
    Browser same = from("198.51.100.99");
    EXPECT_EQ(sign_in_through_page(same, params, "mary@example.com", kPassword).status(), 429);
}

TEST(Authorize, UnknownEmailAndWrongPasswordLookTheSame) {
    Fixture f;
    f.make_user();
    Pkce pkce;
    auto params = authorize_params("http://127.0.0.1:5280/callback", pkce);
    Browser a{*f.server}, b{*f.server};
    Reply wrong = sign_in_through_page(a, params, "ada@example.com", "nope nope");
    Reply unknown = sign_in_through_page(b, params, "nobody@example.com", "nope nope");
    EXPECT_EQ(wrong.status(), 401);
    EXPECT_EQ(unknown.status(), 401);
    EXPECT_NE(wrong.body().find("do not match an account"), std::string::npos);
    EXPECT_NE(unknown.body().find("do not match an account"), std::string::npos);
}

} // namespace
} // namespace penwold::auth::testing
