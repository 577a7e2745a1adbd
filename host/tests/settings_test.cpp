/*
 * Checks how settings are layered and how the development page URL is accepted or refused. Shipped
 * JSON lies at the bottom, an optional host.json goes over it, and environment variables go over
 * both. The tests pass load_settings a path in a temporary directory, or one that does not exist,
 * together with a fake environment, so the variables under test come from a map and not from the
 * process. Bad input comes back as an error value, so is_error is asserted before a result is
 * read.
 */
#include "app/settings.h"
#include "app/startup.h"
#include "temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace penwold;
using namespace penwold::app;

namespace {

// The returned lookup owns its map, so it stays usable after this call returns. A missing name
// gives nullopt, while a name set to "" gives an empty string; the development URL cases rely on
// that difference.
EnvironmentLookup fake_environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// Staging uses port 5291 and the identity development origin uses localhost, so a mix-up with the
// other origins would show. There is no openerCommand here, so a test that expects an opener
// without setting one is checking a default from elsewhere.
constexpr const char* shipped = R"({
  "serviceOrigin": "http://127.0.0.1:5290",
  "stagingServiceOrigin": "http://127.0.0.1:5291",
  "identityOrigin": "http://127.0.0.1:5290",
  "identityDevOrigin": "http://localhost:5290",
  "productSiteOrigin": "http://127.0.0.1:5290",
  "avatarImageOrigins": [],
  "oauthClientIds": { "production": "x" }
})";

} // namespace

TEST(Settings, FileOverridesDefaultsAndEnvironmentOverridesTheFile) {
    penwold::testing::TempDir dir;
    auto file = dir.path / "host.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_settings opens it.
    std::ofstream(file) << R"({"serviceOrigin": "https://api.penwold.example/", "openerCommand": "/usr/bin/firefox",
                               "avatarImageOrigins": ["https://img.example"]})";
    auto settings =
            load_settings(shipped, file,
                          fake_environment({{"PENWOLD_PRODUCT_SITE_ORIGIN", "https://penwold.example"},
                                            {"PENWOLD_AVATAR_IMAGE_ORIGINS", "https://a.example, https://b.example"},
                                            {"PENWOLD_OPENER", "/tmp/fake-browser"}}));
    ASSERT_FALSE(settings.is_error()) << settings.error().message();
    // The file's value ends in a slash and the loaded origin does not.
    EXPECT_EQ(settings->service_origin, "https://api.penwold.example");
    EXPECT_EQ(settings->staging_service_origin, "http://127.0.0.1:5291");
    EXPECT_EQ(settings->identity_dev_origin, "http://localhost:5290");
    EXPECT_EQ(settings->product_site_origin, "https://penwold.example");
    EXPECT_EQ(settings->avatar_image_origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
    EXPECT_EQ(settings->opener_command, "/tmp/fake-browser");
}

TEST(Settings, AMisspeltKeyIsAWarningThatNamesIt) {
    penwold::testing::TempDir dir;
    auto file = dir.path / "host.json";
    // One misspelt key among keys the host or the other programs read, and a note.
    std::ofstream(file) << R"({"serviceOrgin": "https://api.penwold.example", "openerCommand": "/usr/bin/firefox",
                               "oauthClientIds": {}, "_note": "mine"})";
    auto settings = load_settings(shipped, file, fake_environment({}));
    ASSERT_FALSE(settings.is_error()) << settings.error().message();
    // Exactly one warning also proves that openerCommand, oauthClientIds and the underscore key
    // `_note` raise none.
    ASSERT_EQ(settings->warnings.size(), 1u);
    EXPECT_NE(settings->warnings[0].find("`serviceOrgin`"), std::string::npos) << settings->warnings[0];
    EXPECT_NE(settings->warnings[0].find(file.string()), std::string::npos) << settings->warnings[0];
    EXPECT_EQ(settings->service_origin, "http://127.0.0.1:5290") << "the misspelt value is not used";
}

TEST(Settings, WithoutAFileTheShippedDefaultsHold) {
    // A missing file is not an error; the load goes on with the lower layer.
    auto settings = load_settings(shipped, "/nonexistent/penwold/host.json", fake_environment({}));
    ASSERT_FALSE(settings.is_error());
    EXPECT_EQ(settings->service_origin, "http://127.0.0.1:5290");
    EXPECT_EQ(settings->opener_command, "xdg-open");
    EXPECT_TRUE(settings->avatar_image_origins.empty());
}

TEST(Settings, BadValuesAreErrorsThatNameTheSetting) {
    penwold::testing::TempDir dir;
    struct Case {
        const char* file; // nullptr: no file
        std::map<std::string, std::string> environment;
        const char* mentions;
    } cases[] = {
            {"{ not json", {}, "is not valid JSON"},
            {R"(["a"])", {}, "is not a JSON object"},
            {R"({"serviceOrigin": 5290})", {}, "`serviceOrigin` must be a string"},
            {R"({"avatarImageOrigins": "https://a.example"})", {}, "`avatarImageOrigins`"},
            {nullptr, {{"PENWOLD_SERVICE_ORIGIN", "127.0.0.1:5290"}}, "`serviceOrigin`"},
            {nullptr, {{"PENWOLD_IDENTITY_ORIGIN", "https://id.example/path"}}, "`identityOrigin`"},
            {nullptr, {{"PENWOLD_STAGING_SERVICE_ORIGIN", "ftp://files.example"}}, "`stagingServiceOrigin`"},
            {nullptr, {{"PENWOLD_AVATAR_IMAGE_ORIGINS", "https://ok.example not-an-origin"}}, "`avatarImageOrigins`"},
    };
    for (const auto& test : cases) {
        auto file = dir.path / "host.json";
        // The cases share one path, so without this a nullptr case would read the file left by the
        // case before it. Removing a file that does not exist is no error, which covers the first
        // pass.
        std::filesystem::remove(file);
        if (test.file) std::ofstream(file) << test.file;
        auto settings = load_settings(shipped, file, fake_environment(test.environment));
        ASSERT_TRUE(settings.is_error()) << test.mentions;
        EXPECT_NE(settings.error().message().find(test.mentions), std::string::npos) << settings.error().message();
    }
}

TEST(DevelopmentUrl, ValidUrlsAreUsedAndAnythingElseIsFatal) {
    struct Case {
        std::optional<std::string> value;
        bool error;
        std::optional<std::string> url;
    } cases[] = {
            {std::nullopt, false, std::nullopt},
            {"", false, std::nullopt},
            {"http://localhost:5273", false, "http://localhost:5273/"},
            {"http://127.0.0.1:5273/app/", false, "http://127.0.0.1:5273/app/"},
            {"https://dev.penwold.example/", false, "https://dev.penwold.example/"},
            {"not a url", true, std::nullopt},
            {"localhost:5273", true, std::nullopt},
            {"http://", true, std::nullopt},
            {"http://localhost:99999/", true, std::nullopt},
            {"file:///tmp/index.html", true, std::nullopt},
            {"javascript:alert(1)", true, std::nullopt},
    };
    for (const auto& test : cases) {
        std::map<std::string, std::string> environment;
        // The variable is added just when the case has a value, so nullopt tests a missing
        // variable and "" an empty one.
        if (test.value) environment["PENWOLD_DEV_URL"] = *test.value;
        auto url = development_page_url(fake_environment(environment));
        SCOPED_TRACE(test.value.value_or("(unset)"));
        ASSERT_EQ(url.is_error(), test.error);
        if (test.error) {
            EXPECT_NE(url.error().message().find("PENWOLD_DEV_URL"), std::string::npos);
            // An error result holds no URL, so the checks on the value below must be skipped.
            continue;
        }
        EXPECT_EQ(url.value().has_value(), test.url.has_value());
        if (test.url) EXPECT_EQ(url.value()->text, *test.url);
    }
    EXPECT_EQ(local_page_url(5274), "http://127.0.0.1:5274/");
}
