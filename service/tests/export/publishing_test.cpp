// Reading and changing the publishing details.

#include "export/multipart.hpp"
#include "export/publishing.hpp"

#include "base/error.hpp"

#include <gtest/gtest.h>

using namespace penwold::exporting;
using nlohmann::json;

namespace {

TEST(Publishing, ReadingKeepsOnlyValidTrimmedFields) {
    // Each case gives exactly one field, because the loop takes the name to look up from the first
    // key. The cases show the limits: a title of 250 letters is cut to 200, 2.6 rounds to volume
    // 3, and volumes 0 and 1000 fall outside the range.
    const struct {
        const char* name;
        json given;
        json kept; // null: not kept
    } cases[] = {
            {"title trimmed", {{"title", "  Spring  "}}, "Spring"},
            {"blank title", {{"title", "   "}}, nullptr},
            {"title cut to 200", {{"title", std::string(250, 'a')}}, std::string(200, 'a')},
            {"isbn with en dashes", {{"isbn", "978\u20130\u2013306\u201340615\u20137"}}, "978-0-306-40615-7"},
            {"isbn with apostrophes", {{"isbn", "978'0'306'40615'7"}}, "978-0-306-40615-7"},
            {"isbn starting with a letter", {{"isbn", "A78-0-306-40615-7"}}, nullptr},
            {"isbn too short", {{"isbn", "97803"}}, nullptr},
            {"date year", {{"publicationDate", "2026"}}, "2026"},
            {"date full", {{"publicationDate", "2026-08-17"}}, "2026-08-17"},
            {"date one-digit month", {{"publicationDate", "2026-8-17"}}, nullptr},
            {"volume rounded", {{"seriesIndex", 2.6}}, 3},
            {"volume 1000", {{"seriesIndex", 1000}}, nullptr},
            {"volume 0", {{"seriesIndex", 0}}, nullptr},
            {"volume as text", {{"seriesIndex", "2"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json read = normalise_publishing(c.given);
        const std::string field = c.given.begin().key();
        // A dropped field must be absent, not present with a null. In the other branch a missing
        // field reads as null and so cannot equal the expected value.
        if (c.kept.is_null())
            EXPECT_FALSE(read.contains(field)) << read.dump();
        else
            EXPECT_EQ(read.value(field, json()), c.kept);
    }
    // Stored text that does not parse, or is not an object, reads as no details rather than as an
    // error; unknown keys are left out.
    EXPECT_EQ(read_publishing("not json"), json::object());
    EXPECT_EQ(read_publishing("[1,2]"), json::object());
    EXPECT_EQ(read_publishing(R"({"unknown":"x","title":"T"})"), (json{{"title", "T"}}));
}

TEST(Publishing, AChangeMergesAndEmptyValuesClear) {
    const json stored = {{"title", "Spring"}, {"seriesIndex", 2}, {"publisher", "Quay"}};
    // An empty string clears a field just as null does, even for the volume, where other text
    // would not be a valid value. The title is not mentioned and stays.
    const json merged = merge_publishing(stored, {{"seriesIndex", ""}, {"publisher", nullptr}, {"author", "Ana"}});
    EXPECT_EQ(merged, (json{{"title", "Spring"}, {"author", "Ana"}}));
    // Changing is stricter than reading: a value of the wrong type throws here, so the caller
    // learns of it.
    EXPECT_THROW(merge_publishing(stored, {{"title", 3}}), penwold::base::Error);
    EXPECT_THROW(merge_publishing(stored, json::array()), penwold::base::Error);
}

TEST(Multipart, PartsAndFilesAreRead) {
    // Two traps are built in: the file name holds a semicolon inside its quotes, which must not
    // end the parameter, and the cover's content itself ends in a line break.
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nSpring\r\n"
                             "--XyZ\r\nContent-Disposition: form-data; name=\"cover\"; filename=\"a;b.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n\x89PNG\r\n\r\n--XyZ--\r\n";
    const auto boundary = multipart_boundary("multipart/form-data; boundary=XyZ");
    ASSERT_EQ(boundary, "XyZ");
    const auto parts = parse_multipart(body, *boundary);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "title");
    EXPECT_EQ((*parts)[0].body, "Spring");
    EXPECT_EQ((*parts)[1].filename, "a;b.png");
    EXPECT_EQ((*parts)[1].content_type, "image/png");
    // Of the two line breaks before the closing delimiter, the last belongs to the delimiter and
    // the first to the content.
    EXPECT_EQ((*parts)[1].body, "\x89PNG\r\n");
    EXPECT_FALSE(multipart_boundary("application/json"));
    // Without the blank line that ends the headers there is no part to read, so the result is
    // empty.
    EXPECT_FALSE(parse_multipart("--XyZ\r\nno headers end", "XyZ"));
}

} // namespace
