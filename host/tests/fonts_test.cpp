// The installed-font rules without a font service: weights and widths, the
// OS/2 table, which faces of a family reach the page, and the refusals of
// the face-data command, over a fake service and small files.

#include "commands/fonts.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace penwold::commands;

namespace {

// An OS/2 table of `size` bytes with the weight class, width class and selection flags' low byte.
Bytes os2(int weight, int width, std::uint8_t selection, std::size_t size = 96) {
    Bytes table(size, 0);
    table[4] = static_cast<std::uint8_t>(weight >> 8);
    table[5] = static_cast<std::uint8_t>(weight & 0xff);
    table[6] = static_cast<std::uint8_t>(width >> 8);
    table[7] = static_cast<std::uint8_t>(width & 0xff);
    if (size > 63) table[63] = selection;
    return table;
}

class FakeService : public FontService {
public:
    std::vector<FaceDescriptor> faces;
    std::vector<FaceDescriptor> faces_named(const std::string&) override { return faces; }
};

class FontsTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& first_bytes, std::size_t size = 64) {
        auto path = (dir.path / name).string();
        std::ofstream out(path, std::ios::binary);
        out << first_bytes;
        if (size > first_bytes.size()) {
            out.seekp(static_cast<std::streamoff>(size - 1));
            out.put('\0');
        }
        return path;
    }

    FaceDescriptor face(std::string family, std::string postscript, std::optional<std::string> path) {
        FaceDescriptor f;
        f.families = {std::move(family)};
        f.postscript_name = std::move(postscript);
        f.path = std::move(path);
        return f;
    }

    penwold::testing::TempDir dir;
    FakeService service;
};

TEST(FontTables, WeightTraitsAndWidthClassesMapToCss) {
    struct {
        double trait;
        int weight;
    } weights[] = {{-1.0, 100},  {-0.7, 100}, {-0.5, 200}, {0.0, 400}, {0.1, 400}, {0.25, 500},
                   {0.265, 500}, {0.3, 600},  {0.48, 700}, {0.6, 900}, {1.0, 900}};
    for (const auto& c : weights) EXPECT_EQ(css_weight_for_trait(c.trait), c.weight) << c.trait;
    struct {
        int width_class;
        const char* stretch;
    } widths[] = {{0, "100%"}, {1, "50%"}, {2, "62.5%"}, {5, "100%"}, {7, "125%"}, {9, "200%"}, {10, "100%"}};
    for (const auto& c : widths) EXPECT_EQ(css_stretch_for_width_class(c.width_class), c.stretch) << c.width_class;
}

TEST(FontTables, Os2FiguresClampTheWeightAndNeedSixtyFourBytes) {
    struct {
        std::optional<Bytes> table;
        std::optional<int> weight;
        const char* stretch;
        bool italic;
    } cases[] = {
            {os2(0, 5, 0), 1, "100%", false},
            {os2(1200, 3, 1), 1000, "75%", true},
            {os2(700, 12, 0x40), 700, "100%", false},
            {os2(700, 3, 1, 63), std::nullopt, "100%", false},
            {std::nullopt, std::nullopt, "100%", false},
    };
    for (const auto& c : cases) {
        auto figures = read_os2(c.table);
        EXPECT_EQ(figures.weight, c.weight);
        EXPECT_EQ(figures.stretch, c.stretch);
        EXPECT_EQ(figures.italic, c.italic);
    }
}

TEST_F(FontsTest, FacesOfAFamilySkipWhatThePageCannotLoad) {
    auto regular = face("EB Garamond", "EBGaramond-Regular", file("regular.otf", "OTTO"));
    regular.style_name = "Regular";
    regular.os2_table = [] { return std::optional<Bytes>(os2(400, 5, 0)); };
    auto italic = face("EB Garamond", "EBGaramond-Italic", file("italic.otf", "OTTO"));
    italic.italic_trait = true;
    italic.weight_trait = 0.25; // no OS/2 table: the trait decides
    auto in_collection = face("EB Garamond", "EBGaramond-Bold", file("all.ttc", "ttcf"));
    auto no_name = face("EB Garamond", "", file("anon.otf", "OTTO"));
    auto no_file = face("EB Garamond", "EBGaramond-Medium", std::nullopt);
    auto missing = face("EB Garamond", "EBGaramond-Gone", (dir.path / "gone.otf").string());
    auto other = face("EB Garamond SC", "EBGaramondSC-Regular", file("sc.otf", "OTTO"));
    service.faces = {regular, italic, in_collection, no_name, no_file, missing, other};

    Json faces = local_font_faces(service, "  eb garamond ");
    EXPECT_EQ(faces, Json::parse(R"([
        {"postscriptName":"EBGaramond-Regular","styleName":"Regular","weight":400,"italic":false,"stretch":"100%"},
        {"postscriptName":"EBGaramond-Italic","styleName":"","weight":500,"italic":true,"stretch":"100%"}
    ])"));
    EXPECT_EQ(local_font_faces(service, "   "), Json::array());

    // A family installed only as a collection has no face for the page.
    service.faces = {in_collection};
    EXPECT_EQ(local_font_faces(service, "EB Garamond"), Json::array());
}

TEST_F(FontsTest, FaceDataIsTheWholeFileOrTheReasonItIsRefused) {
    auto regular = face("Caladea", "Caladea-Regular", file("caladea.ttf", std::string("\0\1\0\0", 4), 200));
    auto in_collection = face("Caladea", "Caladea-Bold", file("caladea.ttc", "ttcf"));
    auto no_file = face("Caladea", "Caladea-Italic", std::nullopt);
    const std::string big_path = file("big.ttf", "OTTO", font_data_limit + 1);
    auto big = face("Caladea", "Caladea-Huge", big_path);
    service.faces = {regular, in_collection, no_file, big};

    auto bytes = local_font_face_data(service, "caladea", "Caladea-Regular");
    ASSERT_FALSE(bytes.is_error());
    ASSERT_TRUE(bytes.value().is_bytes());
    EXPECT_EQ(bytes.value().bytes().size(), 200u);

    struct {
        const char* postscript;
        std::string error;
    } refusals[] = {
            {"Caladea-Bold", "the face lives in a font collection"},
            {"Caladea-Italic", "the face has no file"},
            {"Caladea-Huge", big_path + " is " + std::to_string(font_data_limit + 1) + " bytes, over the limit"},
            {"caladea-regular", "caladea-regular is not a face of Caladea"},
    };
    for (const auto& c : refusals) {
        auto reply = local_font_face_data(service, " Caladea ", c.postscript);
        ASSERT_TRUE(reply.is_error()) << c.postscript;
        EXPECT_EQ(reply.error().message(), c.error);
    }
}

} // namespace
