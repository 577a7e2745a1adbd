// The host's bottom layer: the UTF-8 check and the string helpers.

#include "bad_utf8.h"
#include "base/error_or.h"
#include "base/text.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace penwold {
namespace {

TEST(Utf8, AcceptsWellFormedTextAndRefusesEverythingElse) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
            {"empty", "", true},
            {"ASCII with a real NUL", std::string("a\0b", 3), true},
            {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\x8B", true},
            {"lowest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", true},
            {"last before the surrogates and first after", "\xED\x9F\xBF\xEE\x80\x80", true},
            {"highest code point", "\xF4\x8F\xBF\xBF", true},
            {"overlong two bytes", "\xC1\xBF", false},
            {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
            {"low surrogate", "\xED\xBF\xBF", false},
            {"lead past F4", "\xF5\x80\x80\x80", false},
            {"stray continuation byte", "abc\x80", false},
            {"Latin-1 byte", "caf\xE9", false},
            {"cut short at the end", "ok\xE2\x82", false},
            {"second byte not a continuation", "\xE2\x28\xA1", false},
            {"third byte not a continuation", "\xE2\x82\x28", false},
            {"fourth byte not a continuation", "\xF0\x9F\x96\x28", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
    for (const auto& bad : fixtures::bad_utf8_sequences) {
        SCOPED_TRACE(bad.name);
        EXPECT_FALSE(is_valid_utf8(bad.bytes));
        // Also in the middle of good text, where a check that only looks at
        // the start or the end would miss it.
        EXPECT_FALSE(is_valid_utf8(std::string("A ") + bad.bytes + " Writer"));
    }
}

TEST(Text, TrimAndLowerTouchOnlyWhatTheySay) {
    EXPECT_EQ(trim(" \t value with  inner space\r\n"), "value with  inner space");
    EXPECT_EQ(trim(" \r\n\t "), "");
    EXPECT_EQ(trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0"); // no-break space is not ASCII blank
    EXPECT_EQ(ascii_lower("HTTP://Example.COM/Path"), "http://example.com/path");
    EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89"); // UTF-8 bytes unchanged
}

ErrorOr<int> parsed(bool ok) {
    if (!ok) return Error("the table has no row 3");
    return 42;
}

TEST(MustDeathTest, GivesTheValueOrAbortsNamingTheExpressionAndTheError) {
    EXPECT_EQ(MUST(parsed(true)), 42);
    EXPECT_DEATH(MUST(parsed(false)), "MUST\\(parsed\\(false\\)\\) failed: the table has no row 3");
}

} // namespace
} // namespace penwold
