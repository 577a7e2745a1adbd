// Find and replace on stored trees, held to the tables shared with the
// interface: the replace cases, and the plain text of every stored-tree
// fixture the loader keeps as it is.

#include "manuscript/tree_search.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using nlohmann::json;
using namespace penwold::manuscript;

namespace {

// The macro must expand to a string literal, since the path is formed by joining adjacent
// literals.
const std::filesystem::path kFixtures = PENWOLD_FIXTURES_DIR "/manuscript";

// Binary mode keeps line endings as stored, so fixtures compare byte for byte. A file that cannot
// be opened reads as an empty string, which json::parse rejects by throwing unless its exceptions
// are turned off.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TreeSearch, SharedReplaceCases) {
    const auto cases = json::parse(read_file(kFixtures / "replace-cases.json"));
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        json tree = c.at("tree");
        // The search has to come before the replace, which changes the tree in place. With the
        // same query and case flag, both must count the same matches.
        const auto found = find_in_tree(tree, c.at("query").get<std::string>(), c.at("caseSensitive").get<bool>());
        const auto n = replace_in_tree(tree, c.at("query").get<std::string>(), c.at("replacement").get<std::string>(),
                                       c.at("caseSensitive").get<bool>());
        EXPECT_EQ(n, c.at("replaced").get<std::size_t>()) << c.at("name");
        EXPECT_EQ(found.size(), n) << c.at("name");
        EXPECT_EQ(tree, c.at("expectedTree")) << c.at("name");
        if (c.contains("expectedText"))
            EXPECT_EQ(tree_plain_text(tree), c.at("expectedText").get<std::string>()) << c.at("name");
    }
}

TEST(TreeSearch, PlainTextAgreesWithTheStoredTreeFixtures) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
        const auto folder = entry.path();
        // rfind with position 0 is a prefix test, so folders whose names start with "load-" are
        // passed over.
        if (!entry.is_directory() || folder.filename().string().rfind("load-", 0) == 0) continue;
        if (!std::filesystem::exists(folder / "tree.json") || std::filesystem::exists(folder / "loaded-tree.json"))
            continue;
        // With exceptions off, malformed JSON gives a discarded value, which is not an object and
        // is skipped by the next check.
        const auto tree = json::parse(read_file(folder / "tree.json"), nullptr, false);
        if (!tree.is_object()) continue;
        EXPECT_EQ(tree_plain_text(tree), read_file(folder / "expected.txt")) << folder.filename();
        ++checked;
    }
    // Guards against a pass that compared nothing, for example after the fixtures moved or the
    // filters above grew too strict.
    EXPECT_GT(checked, 10);
}

TEST(TreeSearch, PreviewsComeFromTheBlockAroundTheMatch) {
    const json tree = json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[
        {"type":"text","text":"The "},{"type":"text","marks":[{"type":"bold"}],"text":"theme"},{"type":"text","text":" of it."}]}]})");
    // Two matches whatever the case: "The" in the first run and the start of the bold "theme". The
    // text after the second one joins the rest of its run, "me", to the next run, " of it.".
    const auto found = find_in_tree(tree, "THE", false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].ordinal, 1u);
    EXPECT_EQ(found[1].preview_before, "The ");
    // The preview shows the letters of the text, not those of the query "THE".
    EXPECT_EQ(found[1].preview_match, "the");
    EXPECT_EQ(found[1].preview_after, "me of it.");
    EXPECT_TRUE(find_in_tree(tree, "", false).empty());
}

TEST(TreeSearch, AFootnoteBodyIsSearchedWhereItsReferenceStands) {
    const json tree = json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[
        {"type":"text","text":"Salt"},{"type":"footnoteReference","attrs":{"id":"f1","body":"a salt wind","label":"1"}},
        {"type":"text","text":" and salt"}]}]})");
    // Order follows the reading position: "Salt", then the footnote body at its reference, then
    // the last "salt". The footnote match takes its preview from the body alone, and the
    // paragraph's previews leave the body out, hence "Salt and " before the third.
    const auto found = find_in_tree(tree, "salt", false);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].preview_after, " and salt");
    EXPECT_EQ(found[1].ordinal, 1u);
    EXPECT_EQ(found[1].preview_before, "a ");
    EXPECT_EQ(found[1].preview_match, "salt");
    EXPECT_EQ(found[1].preview_after, " wind");
    EXPECT_EQ(found[2].preview_before, "Salt and ");
}

// Replacing A with B and then B with A gives the original back whenever B
// does not occur in the original.
TEST(TreeSearch, ReplacingThereAndBackIsTheOriginal) {
    // The fixed seed makes a failing round repeat on the same standard library.
    std::mt19937 random(20261218);
    // "a" also occurs inside "sea", "salt" and "Idra", so replacements fall within words too, and
    // "é" and "über" bring in multi-byte characters.
    const std::vector<std::string> words = {"Idra", "sea", "salt", "wind", "é", "über", "tide", "a"};
    const std::vector<json> marks = {json(), json::array({{{"type", "bold"}}}), json::array({{{"type", "italic"}}})};
    // Gives an index from 0 to n - 1; n must be at least 1, or the subtraction wraps.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 300; ++round) {
        json paragraphs = json::array();
        for (std::size_t p = 0, blocks = 1 + pick(3); p < blocks; ++p) {
            json content = json::array();
            json last_marks = nullptr; // none yet
            for (std::size_t r = 0, runs = 1 + pick(4); r < runs; ++r) {
                std::string text;
                for (std::size_t w = 0, n = 1 + pick(5); w < n; ++w) text += (w ? " " : "") + words[pick(words.size())];
                json run = {{"type", "text"}, {"text", text}};
                const json& m = marks[pick(marks.size())];
                // An unmarked run counts as an empty array, which differs from the initial null.
                // The first run is therefore never skipped, and no paragraph is left empty.
                const json these = m.is_null() ? json::array() : m;
                // Neighbouring runs differ in marks, as the editor stores them.
                if (last_marks == these) continue;
                if (!m.is_null()) run["marks"] = m;
                content.push_back(run);
                last_marks = these;
            }
            paragraphs.push_back({{"type", "paragraph"}, {"content", content}});
        }
        const json original = {{"type", "doc"}, {"content", paragraphs}};
        const std::string a = words[pick(words.size())];
        // No word holds "Z", "q" or a digit, so b cannot occur in the original; in round 7 it is
        // "Zq7".
        const std::string b = "Zq" + std::to_string(round);
        json tree = original;
        replace_in_tree(tree, a, b, true);
        replace_in_tree(tree, b, a, true);
        ASSERT_EQ(tree, original) << "replacing " << a << " in " << original.dump();
    }
}

} // namespace
