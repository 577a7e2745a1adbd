/*
 * Checks the text and random helpers against fixed inputs: UTF-8 validation, ASCII trimming and
 * folding, and URL-safe ids and tokens. Each test calls the functions directly and shares no state
 * with the others.
 */
#include "base/random.hpp"
#include "base/strings.hpp"
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace penwold::base {
namespace {

// valid_text is the stricter check: it also refuses control characters, so "Dee\x01" passes
// valid_utf8 but fails valid_text. Bytes that are not UTF-8 fail both.
TEST(Utf8, OnlyWellFormedTextIsValid) {
    struct Case {
        const char* what;
        std::string text;
        bool utf8;
        bool text_ok;
    } cases[] = {
            {"ASCII", "Ada Lovelace", true, true},
            {"two-byte", "Zo\xC3\xAB", true, true},
            {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", true, true},
            {"four-byte", "\xF0\x9F\x93\x96", true, true},
            {"highest code point", "\xF4\x8F\xBF\xBF", true, true},
            {"overlong NUL", "A \xC0\x80 Writer", false, false},
            {"overlong slash", "\xE0\x80\xAF", false, false},
            {"surrogate", "\xED\xA0\x80", false, false},
            {"above U+10FFFF", "\xF4\x90\x80\x80", false, false},
            {"cut short", "Zo\xC3", false, false},
            {"lone continuation", "\x80", false, false},
            {"control character", "Dee\x01", true, false},
            {"DEL", "Dee\x7F", true, false},
            {"line break", "Ada\nLovelace", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(valid_utf8(c.text), c.utf8);
        EXPECT_EQ(valid_text(c.text), c.text_ok);
    }
}

TEST(Strings, TrimLowerAndSpaces) {
    EXPECT_EQ(trim(" \t\r\n Ada \v\f"), "Ada");
    EXPECT_EQ(trim("   "), "");
    // With its own character set, trim_view strips just the listed ones: the trailing space goes,
    // but the newline before it stops the trimming.
    EXPECT_EQ(trim_view(" \tA\n ", " \t"), "A\n");
    // Only ASCII letters fold; UTF-8 bytes pass through.
    EXPECT_EQ(lower("BEARER Zo\xC3\x8B"), "bearer zo\xC3\x8B");
    EXPECT_EQ(collapse_spaces("  Bo \t\n Diddley  "), "Bo Diddley");
    // Runs of spaces yield no empty entries.
    EXPECT_EQ(split_spaces("  openid  profile "), (std::vector<std::string>{"openid", "profile"}));
}

// Unpadded base64url needs 22 characters for 16 bytes and 43 for 32 bytes.
TEST(Random, IdsAndTokensAreUrlSafeAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        for (const auto& [value, length] : {std::pair{random_id(), 22u}, std::pair{random_token(), 43u}}) {
            ASSERT_EQ(value.size(), length) << value;
            EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                      std::string::npos)
                    << value;
            // insert() reports false for a repeat. Ids and tokens share the set, so all 200 values
            // must differ.
            EXPECT_TRUE(seen.insert(value).second) << value;
        }
    }
    // These two bytes encode to "__4", which exercises the URL-safe alphabet. The decoder refuses
    // "+" and "/" from the standard one.
    EXPECT_EQ(base64url_decode(base64url_encode("\xFF\xFE")), std::string("\xFF\xFE"));
    EXPECT_FALSE(base64url_decode("a+b/"));
}

} // namespace
} // namespace penwold::base
