/*
 * Checks the form and cookie helpers by themselves, with no server and no shared state. Decoding
 * and encoding come first, then the parsers built on the same rules, and last the text of
 * Set-Cookie headers. Input from outside that cannot be read gives an empty result or is skipped,
 * while a bad SetCookie throws.
 */
#include "base/error.hpp"
#include "http/form.hpp"

#include <gtest/gtest.h>

namespace penwold::http {
namespace {

TEST(Form, PercentDecodingRefusesWhatItCannotDecode) {
    // The mode decides what a bare "+" means; an encoded one, "%2B" or "%2b", is a plus even where
    // a bare one is a space.
    struct Case {
        const char* in;
        PlusMeans plus;
        std::optional<std::string> out;
    } cases[] = {
            {"a%20b", PlusMeans::space, "a b"},
            {"a+b", PlusMeans::space, "a b"},
            {"a+b", PlusMeans::plus, "a+b"},
            {"%2Bx%2b", PlusMeans::space, "+x+"},
            {"caf%C3%A9", PlusMeans::space, "caf\xC3\xA9"},
            {"100%", PlusMeans::space, std::nullopt},
            {"%4", PlusMeans::space, std::nullopt},
            {"%zz", PlusMeans::space, std::nullopt},
            {"a%00b", PlusMeans::space, std::nullopt}, // NUL would cut strings short further on
            {"", PlusMeans::space, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(Form, EncodingRoundTripsAnyText) {
    for (std::string text : {"http://127.0.0.1:5280/callback", "a b&c=d+e", "caf\xC3\xA9 ~._-", "%%%"}) {
        auto encoded = percent_encode(text);
        // The output must hold no character with a meaning in a URL or form. "%%%" has to become
        // "%25%25%25", or decoding would not give it back.
        EXPECT_EQ(encoded.find_first_of(" &=+:/"), std::string::npos) << encoded;
        EXPECT_EQ(percent_decode(encoded), text);
    }
    EXPECT_EQ(percent_encode("a b/c"), "a%20b%2Fc");
}

TEST(Form, ParsesPairsInOrderWithRepeats) {
    // The empty piece between "&&" is dropped, which leaves five pairs. Splitting comes before
    // decoding, so the "%26" in x does not start a new pair.
    auto form = parse_form("b=2&a=1&&b=3&flag&x=%3D%26");
    ASSERT_TRUE(form);
    ASSERT_EQ(form->pairs().size(), 5u);
    EXPECT_EQ(form->pairs()[0], (std::pair<std::string, std::string>{"b", "2"}));
    // The first of several equal names wins, here 2 and not 3.
    EXPECT_EQ(form->get("b"), "2");
    EXPECT_EQ(form->count("b"), 2u);
    // A name without "=" is present with an empty value, unlike a missing name, which gives no
    // value at all.
    EXPECT_EQ(form->get("flag"), "");
    EXPECT_EQ(form->get("x"), "=&");
    EXPECT_FALSE(form->get("missing"));
    EXPECT_FALSE(parse_form("a=%G1"));

    // The fragment is cut off and "+" reads as a space, so "a%2Bb+c#frag" gives "a+b c".
    auto query = parse_target_query("/oauth/authorize?state=a%2Bb+c#frag");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->get("state"), "a+b c");
    EXPECT_TRUE(parse_target_query("/no-query")->pairs().empty());
}

TEST(Form, ReadsCookieHeaders) {
    // Three of the six pieces survive. One without "=", one without a name and one with a space in
    // its name are skipped, and "c=x=y" is split at its first "=".
    auto pairs = parse_cookie_header(" a=1; b=\"two\" ;junk; =nameless; c=x=y; bad name=1");
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", "two"}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"c", "x=y"}));

    Request request{Verb::get, "/", 11};
    // insert adds a second Cookie field where set would replace the first, and the search must
    // cover both. The name has to match in full.
    request.insert(beast_http::field::cookie, "x=1");
    request.insert(beast_http::field::cookie, "penwold_session=abc");
    EXPECT_EQ(find_cookie(request, "penwold_session"), "abc");
    EXPECT_FALSE(find_cookie(request, "penwold"));
}

TEST(Form, BuildsSetCookieHeaders) {
    SetCookie cookie{"penwold_refresh", "tok", "/oauth/token", std::chrono::seconds(60), true, true, SameSite::strict};
    EXPECT_EQ(cookie.to_string(),
              "penwold_refresh=tok; Path=/oauth/token; Max-Age=60; Secure; HttpOnly; SameSite=Strict");
    // Name and path stay the same, because a browser deletes a cookie only if they match the
    // stored one.
    EXPECT_EQ(cookie.cleared().to_string(),
              "penwold_refresh=; Path=/oauth/token; Max-Age=0; Secure; HttpOnly; SameSite=Strict");
    SetCookie lax{"s", "v"};
    lax.http_only = false;
    EXPECT_EQ(lax.to_string(), "s=v; Path=/; SameSite=Lax");
    // A value that would split the header is a programming error, never sent.
    EXPECT_THROW((SetCookie{"s", "a;b"}.to_string()), penwold::base::Error);
    // The path is checked as well, since a ";" in it would begin another attribute.
    EXPECT_THROW((SetCookie{"s", "v", "/x;Domain=evil"}.to_string()), penwold::base::Error);
}

} // namespace
} // namespace penwold::http
