/*
 * Checks the text figures, the preview and the conversion of plain text into a document tree.
 * Expected counts come from a fixture table and from small tables in the tests, chosen around edge
 * cases such as malformed bytes, line breaks, rounding and characters that take two code units.
 * The last test turns the document tree back into text, so that the tree and the text returned
 * with it can't drift apart.
 */
#include "manuscript/plain_document.hpp"
#include "manuscript/text_stats.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

using namespace penwold::manuscript;

namespace {

// Gives n one-letter words with single spaces between them, so 2n - 1 characters of which n aren't
// spaces; 100 words make 199.
std::string repeat_words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " w" : "w");
    return s;
}

// The shared table of texts and their figures, which the interface's tests
// read too: expected counts checked by hand against the browser's segmenter
// (Intl.Segmenter), so both sides agree on every script in it.
struct FigureCase {
    std::string name;
    std::string text;
    TextStats stats;
    std::int64_t characters = 0;
};

std::vector<FigureCase> shared_cases() {
    std::ifstream in(PENWOLD_FIXTURES_DIR "/manuscript/text-figures.json");
    // A missing table gives an empty list, which the test reports as a failure; otherwise its loop
    // would pass without checking anything.
    if (!in) return {};
    const auto table = nlohmann::json::parse(in);
    std::vector<FigureCase> cases;
    for (const auto& row : table) {
        FigureCase c;
        c.name = row.at("name").get<std::string>();
        c.text = row.at("text").get<std::string>();
        // Filled by position, so the order here must match the order of the fields in TextStats.
        c.stats = {row.at("chars").get<std::int64_t>(),      row.at("charsNoSpaces").get<std::int64_t>(),
                   row.at("words").get<std::int64_t>(),      row.at("sentences").get<std::int64_t>(),
                   row.at("paragraphs").get<std::int64_t>(), row.at("lines").get<std::int64_t>()};
        c.characters = row.at("characters").get<std::int64_t>();
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST(TextFigures, SharedTableOfTexts) {
    const auto cases = shared_cases();
    ASSERT_FALSE(cases.empty()) << "fixtures/manuscript/text-figures.json not found or empty";
    for (const auto& c : cases) {
        const auto f = text_figures(c.text);
        EXPECT_EQ(f.stats, c.stats) << c.name;
        // The table holds this apart from chars because the units differ: UTF-16 code units with
        // line breaks here, grapheme clusters without them there.
        EXPECT_EQ(f.metrics.characters, c.characters) << c.name;
        EXPECT_EQ(f.metrics.characters_without_spaces, c.stats.chars_no_spaces) << c.name;
        EXPECT_EQ(f.metrics.words, c.stats.words) << c.name;
        EXPECT_EQ(grapheme_count(c.text), c.stats.chars) << c.name;
    }
}

TEST(TextFigures, MalformedUtf8CountsAsReplacementCharacters) {
    // {chars, charsNoSpaces, words, sentences, paragraphs, lines}
    EXPECT_EQ(text_stats(std::string("a\xff"
                                     "b")),
              (TextStats{3, 3, 1, 0, 1, 1}));
    // Malformed bytes on both sides of the space still count as text, so each side is a word.
    EXPECT_EQ(text_stats(std::string("\xe2\x82 \xed\xa0\x80")).words, 2);
}

// Each line is counted alone and the break iterator is shared by the thread:
// a long text of many lines, some needing it and some not, counts as the sum
// of its lines.
TEST(TextFigures, LinesCountOnTheirOwn) {
    const std::vector<std::string> lines = {"Plain prose line.", "\u0E01\u0E33 \u1100\u1161\u11A8",
                                            "\U0001F468\u200D\U0001F469", "", "e\u0301 a\u200Db"};
    std::string text;
    std::int64_t expected = 0;
    // Makes 1000 lines, with "\n" before those of even rounds and "\r\n" before those of odd ones.
    // The sum holds only if neither kind of break adds to the count and no state leaks from one
    // line to the next.
    for (int round = 0; round < 200; ++round) {
        for (const auto& line : lines) {
            if (!text.empty()) text += round % 2 ? "\r\n" : "\n";
            text += line;
            expected += grapheme_count(line);
        }
    }
    EXPECT_EQ(grapheme_count(text), expected);
    EXPECT_EQ(text_stats(text).chars, expected);
}

TEST(TextMetrics, CodeUnitsAndPages) {
    struct Case {
        std::string text;
        std::int64_t characters;
        std::int64_t without_spaces;
        double pages;
    };
    // In the third row the accented letter is one code unit and the emoji two: 4 + 1 + 2 = 7, or 6
    // without the space. The rows for 262 and 263 words sit on either side of the step from 1.0 to
    // 1.1 pages.
    const Case cases[] = {
            {"", 0, 0, 0},
            {"   ", 3, 0, 0},
            {"caf\u00e9 \U0001F600", 7, 6, 1},
            {repeat_words(100), 199, 100, 1},   // 0.4 pages still shows as one
            {repeat_words(262), 523, 262, 1.0}, // 1.048
            {repeat_words(263), 525, 263, 1.1}, // 1.052
            {repeat_words(300), 599, 300, 1.2},
    };
    for (const auto& c : cases) {
        auto m = text_metrics(c.text);
        // The message is cut to 20 bytes, since the generated texts run to hundreds.
        EXPECT_EQ(m.characters, c.characters) << c.text.substr(0, 20);
        EXPECT_EQ(m.characters_without_spaces, c.without_spaces) << c.text.substr(0, 20);
        EXPECT_DOUBLE_EQ(m.pages, c.pages) << c.text.substr(0, 20);
    }
}

// The two objects use different key styles, snake case for metrics and camel case for statistics,
// and a reader depends on the exact spelling.
TEST(TextMetrics, JsonKeysAreTheOnesTheInterfaceReads) {
    auto m = to_json(text_metrics("Two words."));
    for (const char* key :
         {"characters", "characters_without_spaces", "words", "sentences", "paragraphs", "lines", "pages"})
        EXPECT_TRUE(m.contains(key)) << key;
    auto s = to_json(text_stats("Two words."));
    for (const char* key : {"chars", "charsNoSpaces", "words", "sentences", "paragraphs", "lines"})
        EXPECT_TRUE(s.contains(key)) << key;
    // The statistics may hold no further keys; the metrics are checked for presence only.
    EXPECT_EQ(s.size(), 6u);
}

TEST(TextPreview, CollapsesTrimsAndCuts) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // One unit short of the limit of 120: a one-unit letter after it still fits, while a two-unit
    // emoji would reach 121.
    const std::string a119(119, 'a');
    const Case cases[] = {
            {"", ""},
            {"  Hello \n\n\t world  ", "Hello world"},
            {std::string(130, 'x'), std::string(120, 'x')},
            // An astral character that would straddle the 120th code unit is left out.
            {a119 + "\U0001F600" + "tail", a119},
            {a119 + "\u00e9" + "tail", a119 + "\u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_preview(c.text), c.expected) << c.text;
}

TEST(PlainDocument, TreeAndTextAgree) {
    struct Case {
        std::string input;
        std::string text;
        std::size_t paragraphs;
    };
    // Blank input still gives one paragraph in the tree. A single line feed stays within its
    // paragraph as a hard break, while a longer run separates paragraphs and shrinks to two feeds
    // in the text.
    const Case cases[] = {
            {"", "", 1},
            {"\n\n  \n", "", 1},
            {"One line", "One line", 1},
            {"First\nsecond\n\n\nNext\r\n", "First\nsecond\n\nNext", 2},
            {"\n\nLead", "Lead", 1},
    };
    for (const auto& c : cases) {
        auto doc = document_from_plain_text(c.input);
        EXPECT_EQ(doc.text, c.text) << c.input;
        EXPECT_EQ(doc.tree["type"], "doc");
        EXPECT_EQ(doc.tree["content"].size(), c.paragraphs) << c.input;
        // Rebuild the plain text from the tree the way the editor does.
        std::string rebuilt;
        bool first = true;
        for (const auto& block : doc.tree["content"]) {
            if (!first) rebuilt += "\n\n";
            first = false;
            // A paragraph may come without a content key, as an empty one can; the default array
            // makes it add nothing.
            for (const auto& node : block.value("content", nlohmann::json::array())) {
                if (node["type"] == "text") rebuilt += node["text"].get<std::string>();
                if (node["type"] == "hardBreak") rebuilt += "\n";
                // Nodes without text, such as hard breaks, get the default "x" and pass, so only a
                // text that is present but empty fails.
                EXPECT_NE(node.value("text", "x"), "") << "empty text nodes are invalid in the editor";
            }
        }
        EXPECT_EQ(rebuilt, c.text) << c.input;
    }
}

} // namespace
