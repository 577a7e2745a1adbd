#include "manuscript/plain_document.hpp"
#include "manuscript/text_stats.hpp"
#include "text_stats_reference.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace penwold::manuscript;

namespace {

std::string repeat_words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " w" : "w");
    return s;
}

struct StatsCase {
    const char* name;
    std::string text;
    TextStats expected;
};

class TextStatsTable : public ::testing::TestWithParam<StatsCase> {};

TEST_P(TextStatsTable, CountsAsTheInterfaceDoes) {
    const auto& c = GetParam();
    EXPECT_EQ(text_stats(c.text), c.expected) << c.name;
}

// {chars, charsNoSpaces, words, sentences, paragraphs, lines}
INSTANTIATE_TEST_SUITE_P(
    Cases, TextStatsTable,
    ::testing::Values(
        StatsCase{"empty", "", {0, 0, 0, 0, 0, 0}},
        StatsCase{"blank keeps its spaces as characters", "  \n\n\t", {3, 0, 0, 0, 0, 0}},
        StatsCase{"one sentence", "Hello world.", {12, 11, 2, 1, 1, 1}},
        StatsCase{"mark runs count once", "Really?! Yes...", {15, 14, 2, 2, 1, 1}},
        StatsCase{"ellipsis alone", "...", {3, 3, 1, 1, 1, 1}},
        StatsCase{"ellipsis character", "Wait\u2026 what", {10, 9, 2, 1, 1, 1}},
        StatsCase{"paragraphs split at blank lines", "One\n\nTwo\nThree", {11, 11, 3, 0, 2, 3}},
        StatsCase{"a line of spaces is not a paragraph break", "A\n \nB", {3, 2, 2, 0, 1, 2}},
        StatsCase{"three line feeds are one break", "A\n\n\nB", {2, 2, 2, 0, 2, 2}},
        StatsCase{"CR and LF are not characters", "a\r\nb", {2, 2, 2, 0, 1, 2}},
        StatsCase{"NBSP separates words", "a\u00a0b", {3, 2, 2, 0, 1, 1}},
        StatsCase{"combining accent is one character, two code units", "e\u0301", {1, 2, 1, 0, 1, 1}},
        StatsCase{"astral emoji is one character, two code units", "\U0001F600", {1, 2, 1, 0, 1, 1}},
        StatsCase{"skin tone joins its emoji", "\U0001F44D\U0001F3FD", {1, 4, 1, 0, 1, 1}},
        StatsCase{"flags pair up", "\U0001F1EE\U0001F1F9\U0001F1EB\U0001F1F7", {2, 8, 1, 0, 1, 1}},
        StatsCase{"ZWJ family is one", "\U0001F468\u200D\U0001F469\u200D\U0001F467", {1, 8, 1, 0, 1, 1}},
        StatsCase{"malformed UTF-8 counts as replacement characters", std::string("a\xff" "b"), {3, 3, 1, 0, 1, 1}}));

TEST(TextMetrics, CodeUnitsAndPages) {
    struct Case {
        std::string text;
        std::int64_t characters;
        std::int64_t without_spaces;
        double pages;
    };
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
        EXPECT_EQ(m.characters, c.characters) << c.text.substr(0, 20);
        EXPECT_EQ(m.characters_without_spaces, c.without_spaces) << c.text.substr(0, 20);
        EXPECT_DOUBLE_EQ(m.pages, c.pages) << c.text.substr(0, 20);
    }
}

TEST(TextMetrics, JsonKeysAreTheOnesTheInterfaceReads) {
    auto m = to_json(text_metrics("Two words."));
    for (const char* key : {"characters", "characters_without_spaces", "words", "sentences",
                            "paragraphs", "lines", "pages"})
        EXPECT_TRUE(m.contains(key)) << key;
    auto s = to_json(text_stats("Two words."));
    for (const char* key : {"chars", "charsNoSpaces", "words", "sentences", "paragraphs", "lines"})
        EXPECT_TRUE(s.contains(key)) << key;
    EXPECT_EQ(s.size(), 6u);
}

TEST(TextPreview, CollapsesTrimsAndCuts) {
    struct Case {
        std::string text;
        std::string expected;
    };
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
            for (const auto& node : block.value("content", nlohmann::json::array())) {
                if (node["type"] == "text") rebuilt += node["text"].get<std::string>();
                if (node["type"] == "hardBreak") rebuilt += "\n";
                EXPECT_NE(node.value("text", "x"), "") << "empty text nodes are invalid in the editor";
            }
        }
        EXPECT_EQ(rebuilt, c.text) << c.input;
    }
}

// The one-pass count against the plain one on texts drawn from the pieces
// every rule turns on: white space of each kind, line breaks, sentence
// marks, joiners, flags, combining marks, astral characters, malformed bytes.
TEST(TextFigures, OnePassCountsAsThePlainCount) {
    const std::vector<std::string> pieces = {
        "a", "word", " ", "  ", "\n", "\n\n", "\r\n", "\t", "\u00a0", "\u3000", ".", "!?", "\u2026",
        "e\u0301", "\u0301", "\u200d", "\U0001F468", "\U0001F3FD", "\U0001F1EE", "\U0001F1F9", "\uFE0F",
        "\xff", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", "caf\u00e9", std::string(119, 'x'), "\U0001F600",
    };
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        const auto f = text_figures(text);
        ASSERT_EQ(f.stats, reference::text_stats(text)) << text;
        ASSERT_EQ(f.metrics, reference::text_metrics(text)) << text;
        ASSERT_EQ(f.preview, reference::text_preview(text)) << text;
    }
}

} // namespace
