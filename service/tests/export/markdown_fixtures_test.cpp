// The Markdown export writes every document by the interface codec's rules:
// each writer case of fixtures/manuscript/ must come out byte for byte.

#include "export/markdown.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using penwold::exporting::Json;

namespace {

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writer cases: a stored tree and its expected Markdown. Cases with note
// comments are left to the source views (an export carries no notes).
std::vector<fs::path> writer_cases() {
    std::vector<fs::path> cases;
    for (const auto& entry : fs::directory_iterator(fs::path(PENWOLD_FIXTURES_DIR) / "manuscript")) {
        if (!entry.is_directory()) continue;
        if (!fs::exists(entry.path() / "tree.json") || !fs::exists(entry.path() / "expected.md")) continue;
        if (fs::exists(entry.path() / "notes.json")) {
            const Json notes = Json::parse(read(entry.path() / "notes.json"), nullptr, false);
            if (!notes.is_array() || !notes.empty()) continue;
        }
        cases.push_back(entry.path());
    }
    std::sort(cases.begin(), cases.end());
    return cases;
}

TEST(MarkdownFixtures, EveryWriterCaseComesOutByteForByte) {
    const auto cases = writer_cases();
    ASSERT_FALSE(cases.empty());
    for (const auto& folder : cases) {
        SCOPED_TRACE(folder.filename().string());
        const std::string text = fs::exists(folder / "contentText.txt") ? read(folder / "contentText.txt") : "";
        const Json tree = penwold::exporting::load_tree(read(folder / "tree.json"), text);
        EXPECT_EQ(penwold::exporting::tree_to_markdown(tree), read(folder / "expected.md"));
    }
}

TEST(MarkdownExport, DocumentsFollowInOrderAndFootnoteLabelsStayDistinct) {
    penwold::exporting::MarkdownRenderer renderer;
    const auto doc = [](const std::string& text, const std::string& note) {
        return Json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":")" + text +
                           R"("},{"type":"footnoteReference","attrs":{"id":"fn-a","body":")" + note +
                           R"(","label":"1"}}]}]})");
    };
    renderer.add({"a", "One", doc("First", "Note one.")});
    renderer.add({"b", "Two", doc("Second", "Note two.")});
    EXPECT_EQ(renderer.finish(), "First[^1]\n\nSecond[^2]\n\n[^1]: Note one.\n[^2]: Note two.\n");
}

} // namespace
