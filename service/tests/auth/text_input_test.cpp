// Text from outside (the create-account page, the account page's name
// form) is held to the service's one UTF-8 check before it is stored, and
// a malformed name already in the database cannot take /oauth/userinfo down.

#include "fixture.hpp"

#include <gtest/gtest.h>

namespace penwold::auth::testing {
namespace {

// Sent with the authorize request and again with the exchange, which must agree.
constexpr const char* kCallback = "http://127.0.0.1:5282/callback";

// Overlong forms, a surrogate and a code point above U+10FFFF: each passes
// a check that only counts continuation bytes.
const struct Malformed {
    // Decoded without range checks, these would give U+0000, U+002F, U+D800 and U+110000. The
    // first pair has no zero byte in it, so it passes whole through a C string.
    const char* what;
    const char* bytes;
} kMalformed[] = {
        {"overlong NUL", "\xC0\x80"},
        {"overlong slash", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
};

// Loads the page in the same browser that will post the form, and returns a list to which the
// caller adds the fields under test.
http::Pairs create_account_form(Browser& browser) {
    Reply page = browser.get("/oauth/create-account");
    return {{"csrf_token", hidden_value(page.body(), "csrf_token")}};
}

// Signs in with kPassword, so the user must have been created with it. It throws when there is no
// redirect, since a later failure would be harder to trace.
std::string access_token_of(Browser& browser, const std::string& email) {
    Pkce pkce;
    auto params = authorize_params(kCallback, pkce);
    params.emplace_back("prompt", "login");
    Reply reply = sign_in_through_page(browser, params, email, kPassword);
    if (reply.status() != 303) throw std::runtime_error("sign-in failed");
    return exchange(browser, reply.redirect_query().value("code"), kCallback, pkce.verifier).json()["access_token"];
}

Reply userinfo(Browser& browser, const std::string& token) {
    return browser.send(http::Verb::get, "/oauth/userinfo", "", "", {{"Authorization", "Bearer " + token}});
}

TEST(TextInput, CreateAccountPageRefusesMalformedNamesAndEmails) {
    Fixture f;
    Browser browser{*f.server};
    for (const auto& bad : kMalformed) {
        SCOPED_TRACE(bad.what);
        // Each row spoils one field and leaves the other valid, so the message shows which of the
        // two was refused.
        struct Field {
            std::string name, email;
            const char* says;
        } fields[] = {
                {std::string("A ") + bad.bytes + " Writer", "writer@example.com", "That name cannot be used."},
                {"A Writer", std::string("w") + bad.bytes + "@example.com", "Enter a valid email address."},
        };
        for (const auto& field : fields) {
            // A new page for each post keeps one attempt from depending on the form token of
            // another.
            auto form = create_account_form(browser);
            form.insert(form.end(), {{"name", field.name}, {"email", field.email}, {"password", kPassword}});
            Reply reply = browser.post("/oauth/create-account", form);
            EXPECT_EQ(reply.status(), 400);
            EXPECT_NE(reply.body().find(field.says), std::string::npos) << reply.body();
            // An error page is not enough: the account must not have been stored either. In the
            // first row the address is valid, so a stored user would be found.
            EXPECT_FALSE(f.store->find_user_by_email(field.email));
        }
        // The administrators' way in keeps the same rule.
        EXPECT_THROW(f.server->create_user("admin@example.com", std::string("A ") + bad.bytes + " Writer", kPassword),
                     base::Error);
    }
    // Every round tried this same address, so one lookup covers them all.
    EXPECT_FALSE(f.store->find_user_by_email("admin@example.com"));
}

TEST(TextInput, RenameRefusesMalformedNamesAndKeepsTheOldOne) {
    Fixture f;
    f.make_user();
    Browser browser{*f.server};
    // Taken before the renames and used after them. User-info reads the stored name, so the final
    // check sees what the refused posts left behind.
    const std::string token = access_token_of(browser, "ada@example.com");
    for (const auto& bad : kMalformed) {
        SCOPED_TRACE(bad.what);
        const std::string csrf = hidden_value(browser.get("/user").body(), "csrf_token");
        Reply reply =
                browser.post("/user/name", {{"csrf_token", csrf}, {"name", std::string("A ") + bad.bytes + " Writer"}});
        EXPECT_EQ(reply.status(), 400);
        EXPECT_NE(reply.body().find("That name cannot be used."), std::string::npos);
    }
    Reply info = userinfo(browser, token);
    ASSERT_EQ(info.status(), 200);
    EXPECT_EQ(info.json()["name"], "Ada Lovelace");
}

TEST(TextInput, UserinfoAnswersForANameStoredMalformedBefore) {
    Fixture f;
    // Written straight into the store because the server's create_user refuses such a name. The
    // split into given and family name is therefore done by hand, and the password is hashed by
    // the server so that signing in works.
    User user;
    user.id = base::random_id();
    user.email = "old@example.com";
    user.name = "A \xC0\x80 Writer";
    user.given_name = "A";
    user.family_name = "\xC0\x80 Writer";
    user.password_hash = f.server->hash_password(kPassword);
    user.created_at = std::chrono::floor<std::chrono::seconds>(f.clock.now);
    ASSERT_EQ(f.store->create_user(user), CreateUserOutcome::created);
    Browser browser{*f.server};
    // The inner call runs first, so signing in has to cope with the malformed name as well.
    Reply info = userinfo(browser, access_token_of(browser, "old@example.com"));
    ASSERT_EQ(info.status(), 200) << info.body();
    // JSON text must be valid UTF-8, and nlohmann's dump throws on bad bytes by default. Here both
    // bytes, C0 and 80, are replaced by U+FFFD, which is EF BF BD in UTF-8, so two of them appear.
    EXPECT_EQ(info.json()["name"], "A \xEF\xBF\xBD\xEF\xBF\xBD Writer");
    EXPECT_EQ(info.json()["email"], "old@example.com");
}

} // namespace
} // namespace penwold::auth::testing
