// The installed-font commands over the machine's fontconfig and FreeType,
// on the free families the test set-up installs (Caladea, EB Garamond): the
// faces the page gets, their weights and styles from the fonts themselves,
// and the bytes of one face. Skipped where the families are not installed.

#include "commands/fonts.h"
#include "platform/linux/fonts_linux.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace penwold;
using commands::Json;

namespace {

TEST(Fontconfig, CaladeasFourFacesWithTheirWeightsAndStylesInAnyLetterCase) {
    platform::linux_gtk::FontconfigFontService service;
    Json faces = commands::local_font_faces(service, "caladea");
    // scripts/install-deps.sh installs the font: without it this is a broken set-up, not a case to skip.
    ASSERT_FALSE(faces.empty()) << "Caladea is not installed (fonts-crosextra-caladea, scripts/install-deps.sh)";
    std::vector<std::string> seen;
    for (const auto& face : faces) {
        seen.push_back(face["postscriptName"].get<std::string>() + " " + std::to_string(face["weight"].get<int>()) +
                       (face["italic"].get<bool>() ? " italic" : "") + " " + face["stretch"].get<std::string>());
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Caladea-Bold 700 100%", "Caladea-BoldItalic 700 italic 100%",
                                              "Caladea-Italic 400 italic 100%", "Caladea-Regular 400 100%"}));
    EXPECT_EQ(commands::local_font_faces(service, "  CALADEA "), faces);

    auto data = commands::local_font_face_data(service, "Caladea", "Caladea-Regular");
    ASSERT_FALSE(data.is_error()) << data.error().message();
    const auto& bytes = data.value().bytes();
    ASSERT_GT(bytes.size(), 4u);
    // A TrueType file: version 1.0 in its first four bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

TEST(Fontconfig, AFamilyNamedOnlyAsAPrefixOfAnotherIsNotItsFaces) {
    platform::linux_gtk::FontconfigFontService service;
    if (commands::local_font_faces(service, "EB Garamond").empty())
        FAIL() << "EB Garamond is not installed (fonts-ebgaramond, scripts/install-deps.sh)";
    EXPECT_EQ(commands::local_font_faces(service, "EB Garam"), Json::array());
    EXPECT_EQ(commands::local_font_faces(service, "No Such Family 12345"), Json::array());
}

} // namespace
