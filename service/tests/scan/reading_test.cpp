// The reading's own checks: the schema's shape, the check of a model's
// answer, the pieces of a long text, and the evidence found in the text.

#include "scan/reading.hpp"

#include <gtest/gtest.h>

#include <string>

namespace penwold::scan {
namespace {

using nlohmann::json;

// A complete valid reading that the tests copy and then change. Its one quote occurs in the texts
// used below, and its `chronology` category is deliberately not a known one, so the same value
// also shows how a category is replaced.
json answer() {
    return {{"contentKind", "fiction"},
            {"synopsis", "Idra lights the lamps."},
            {"period", ""},
            {"thematicArea", ""},
            {"coreTheme", ""},
            {"evidence", json::array()},
            {"characters", json::array({{{"name", "Idra"},
                                         {"aliases", json::array()},
                                         {"summary", ""},
                                         {"quotes", json::array({"Idra hooked the pole"})}}})},
            {"locations", json::array()},
            {"periods", json::array()},
            {"charterProposals", json::array()},
            {"checklistItems",
             json::array({{{"title", "Check the date"}, {"description", ""}, {"category", "chronology"}}})}};
}

// Strict structured output needs every property required and no others, at
// every level: a provider refuses the schema otherwise.
TEST(ScanReading, SchemaIsStrictAtEveryLevel) {
    // A `std::function` and not `auto`, because the lambda has to call itself. An `ASSERT` that
    // fails returns from the current call only, so the caller still walks the sibling properties.
    std::function<void(const json&, const std::string&)> walk = [&](const json& s, const std::string& at) {
        if (s.value("type", "") == "object") {
            // The default of `true` makes an object that leaves the key out fail as well.
            ASSERT_EQ(s.value("additionalProperties", true), false) << at;
            ASSERT_EQ(s["required"].size(), s["properties"].size()) << at;
            for (const auto& [name, sub] : s["properties"].items()) walk(sub, at + "." + name);
        }
        // `at` grows into a path such as `reading.characters[].name`, which names the failing
        // level in the output.
        if (s.value("type", "") == "array") walk(s["items"], at + "[]");
    };
    walk(reading_schema(), "reading");
}

TEST(ScanReading, AnswerMustMatchTheSchema) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    const Case cases[] = {
            {"missing list", [](json& a) { a.erase("characters"); }},
            {"wrong type", [](json& a) { a["synopsis"] = 3; }},
            {"unknown kind", [](json& a) { a["contentKind"] = "poetry"; }},
            {"card not an object", [](json& a) { a["locations"] = json::array({"Vell"}); }},
            {"quote not text", [](json& a) { a["characters"][0]["quotes"] = json::array({1}); }},
            {"not an object", [](json& a) { a = json::array(); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so the only thing wrong with it is that case's own change.
        json a = answer();
        c.change(a);
        std::string why;
        EXPECT_FALSE(parse_reading(a, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // The second argument may be left out when the reason is not wanted.
    auto r = parse_reading(answer());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->checks.size(), 1u);
    EXPECT_EQ(r->checks[0].category, "risk"); // an unknown category is kept as a risk
}

TEST(ScanReading, LocatesQuotesExactlyThenAcrossWhiteSpace) {
    // Three spaces, a single newline and a two-byte `é`, so that exact, loose and non-ASCII
    // matches each have something to meet.
    const std::string text = "The lamps of Vell.\n\nIdra   hooked the pole\ninto the ring. Perché no?";
    struct Case {
        const char* quote;
        const char* found; // null: not in the text
    };
    const Case cases[] = {
            {"Idra   hooked the pole", "Idra   hooked the pole"},
            {"Idra hooked the pole into the ring.", "Idra   hooked the pole\ninto the ring."},
            {"  lamps of Vell. ", "lamps of Vell."},
            {"Perché no?", "Perché no?"},
            {"Idra hooked the lamp", nullptr},
            {"   ", nullptr},
    };
    for (const auto& c : cases) {
        // The result is a half-open byte range. "  lamps of Vell. " loses its outer spaces and is
        // found at 4 to 18. A quote of spaces alone gives no match, not an empty one.
        auto q = locate(text, c.quote);
        if (!c.found) {
            EXPECT_FALSE(q) << c.quote;
            continue;
        }
        ASSERT_TRUE(q) << c.quote;
        EXPECT_EQ(q->text, c.found);
        EXPECT_EQ(text.substr(q->from, q->to - q->from), c.found);
    }
}

TEST(ScanReading, PiecesCoverTheTextAtBreaksAndKeepUtf8Whole) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Paragraph " + std::to_string(i) + " è lungo abbastanza.\n\n";
    // 300 plus five two-byte characters makes a run of 310 bytes, more than two pieces long, so
    // the splitter has to cut where there is no break.
    text += std::string(300, 'x') + "ééééé"; // no break at all at the end
    const auto pieces = split_text(text, 120);
    ASSERT_GT(pieces.size(), 5u);
    std::size_t covered = 0;
    for (const auto& p : pieces) {
        EXPECT_LE(p.text.size(), 120u);
        EXPECT_EQ(text.substr(p.from, p.text.size()), p.text);
        // A UTF-8 continuation byte has the top bits 10: `è` is C3 A8, and A8 & C0 is 80.
        EXPECT_NE(static_cast<unsigned char>(p.text.front()) & 0xC0, 0x80) << "a piece starts inside a character";
        // A piece may start after the end of the one before, but never overlap it.
        EXPECT_GE(p.from, covered);
        covered = p.from + p.text.size();
    }
    EXPECT_EQ(covered, text.size());
    EXPECT_EQ(split_text("short", 120).size(), 1u);
}

// An invented quote is dropped and counted; the real one keeps its place in
// the whole text when the piece started further on.
TEST(ScanReading, EvidenceCheckDropsInventedQuotesAndKeepsPositions) {
    const std::string piece = "Idra hooked the pole into the ring.";
    Reading r = *parse_reading(answer());
    r.characters[0].quotes.push_back("Idra sang to the lock-keeper.");
    r.quotes = {"the ring"};
    // 100 is where the piece starts in the whole text. "Idra hooked the pole" is at 0 in the piece
    // and so at 100; "the ring" is at 26 and so at 126.
    EXPECT_EQ(check_evidence(r, piece, 100), 1u);
    ASSERT_EQ(r.characters[0].evidence.size(), 1u);
    EXPECT_EQ(r.characters[0].evidence[0].from, 100u);
    ASSERT_EQ(r.evidence.size(), 1u);
    EXPECT_EQ(r.evidence[0].from, 100 + piece.find("the ring"));
}

TEST(ScanReading, MergeFoldsCardsByNameOrAlias) {
    Reading a = *parse_reading(answer());
    Reading b = *parse_reading(answer());
    b.content_kind = "nonfiction";
    b.characters[0].name = "The Lamplighter";
    // The lower-case alias meets the name `Idra`, so matching ignores case. The earlier card's
    // name stays, the other name becomes an alias, and `idra` is not added beside it.
    b.characters[0].aliases = {"idra"};
    // The first card's summary is empty, so the later one fills it.
    b.characters[0].summary = "Keeps the lamps.";
    b.characters.push_back({"Oren", {}, "", {}, {}});
    Reading m = merge({a, b});
    ASSERT_EQ(m.characters.size(), 2u);
    EXPECT_EQ(m.characters[0].name, "Idra");
    EXPECT_EQ(m.characters[0].summary, "Keeps the lamps.");
    EXPECT_EQ(m.characters[0].aliases, std::vector<std::string>{"The Lamplighter"});
    EXPECT_EQ(m.content_kind, "mixed");
}

} // namespace
} // namespace penwold::scan
