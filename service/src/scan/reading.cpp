/*
 * Turns a model's structured answer about a text into a Reading and ties its quotes to places in
 * that text. split_text cuts a long text into pieces, reading_schema describes the answer wanted,
 * and parse_reading accepts or refuses an answer as a whole. check_evidence then looks the quotes
 * up with locate and records where they stand, and merge joins the readings of the pieces.
 * Positions are moved by the offset in check_evidence and left alone by merge, so the check
 * belongs before the merge, with each piece's own start.
 */
#include "scan/reading.hpp"

#include "base/strings.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

namespace penwold::scan {

using nlohmann::json;

namespace {

// Feeds both the schema's enum and the check in parse_reading, so a kind added here is offered and
// accepted together. merge names "mixed" and "other" itself.
const std::set<std::string> kKinds = {"fiction", "nonfiction", "mixed", "other"};
const std::set<std::string> kCategories = {"structure", "source", "continuity", "style", "decision", "risk"};

json text_list() {
    return {{"type", "array"}, {"items", {{"type", "string"}}}};
}

// Closes only this level: a nested object needs its own object_of call, as the items in
// card_schema have, or its properties would stay optional.
json object_of(const json& properties) {
    json required = json::array();
    for (const auto& [name, _] : properties.items()) required.push_back(name);
    return {{"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
}

json card_schema(bool with_aliases) {
    json p = {{"name", {{"type", "string"}}}, {"summary", {{"type", "string"}}}, {"quotes", text_list()}};
    if (with_aliases) p["aliases"] = text_list();
    return {{"type", "array"}, {"items", object_of(p)}};
}

// Fails the reading: the answer does not have the promised shape.
struct Mismatch {
    std::string why;
};

// The result refers into o and is good only while o lives. A JSON null where text is expected
// throws Mismatch and does not count as empty.
const json& field(const json& o, const char* name, json::value_t type) {
    auto it = o.find(name);
    if (it == o.end()) throw Mismatch{std::string(name) + " is missing"};
    if (it->type() != type && !(type == json::value_t::string && it->is_string()))
        throw Mismatch{std::string(name) + " has the wrong type"};
    return *it;
}

std::string text_of(const json& o, const char* name) {
    const json& v = field(o, name, json::value_t::string);
    return base::trim(v.get<std::string>());
}

// An entry that is not text fails the whole reading, while a blank one is just left out: "a" and "
// " give a list of one.
std::vector<std::string> texts_of(const json& o, const char* name) {
    std::vector<std::string> out;
    for (const auto& v : field(o, name, json::value_t::array)) {
        if (!v.is_string()) throw Mismatch{std::string(name) + " must hold only texts"};
        std::string t = base::trim(v.get<std::string>());
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

std::vector<FoundCard> cards_of(const json& o, const char* name, bool with_aliases) {
    std::vector<FoundCard> out;
    for (const auto& c : field(o, name, json::value_t::array)) {
        if (!c.is_object()) throw Mismatch{std::string(name) + " must hold objects"};
        FoundCard card;
        card.name = text_of(c, "name");
        card.summary = text_of(c, "summary");
        card.quotes = texts_of(c, "quotes");
        if (with_aliases) card.aliases = texts_of(c, "aliases");
        // Tested after the other fields were read, so even a card that is skipped must have the
        // right shape.
        if (card.name.empty()) continue; // a nameless card says nothing
        out.push_back(std::move(card));
    }
    return out;
}

json quotes_json(const std::vector<Quote>& quotes) {
    json out = json::array();
    for (const auto& q : quotes) out.push_back({{"text", q.text}, {"from", q.from}, {"to", q.to}});
    return out;
}

json cards_json(const std::vector<FoundCard>& cards, bool with_aliases) {
    json out = json::array();
    for (const auto& c : cards) {
        json o = {{"name", c.name}, {"summary", c.summary}, {"quotes", c.quotes}};
        if (with_aliases) o["aliases"] = c.aliases;
        out.push_back(std::move(o));
    }
    return out;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The text with white space runs as one space, and for each kept byte its
// position in the original.
struct Collapsed {
    std::string text;
    std::vector<std::size_t> at;
};

// A run is kept as its first byte's position. For "a \n b" the text is "a b" and the positions are
// 0, 1 and 4. Both vectors of bytes and positions grow together, so an index into text is also an
// index into at.
Collapsed collapse(std::string_view s) {
    Collapsed c;
    c.text.reserve(s.size());
    c.at.reserve(s.size());
    bool in_space = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_space(s[i])) {
            if (!in_space) {
                c.text.push_back(' ');
                c.at.push_back(i);
            }
            in_space = true;
        } else {
            c.text.push_back(s[i]);
            c.at.push_back(i);
            in_space = false;
        }
    }
    return c;
}

// Adds to dropped without resetting it, so that one counter can run over several lists. The offset
// turns a position in a piece into one in the whole text: a hit at 12 to 20 in a piece starting at
// 5000 becomes 5012 to 5020.
std::vector<Quote> found(std::string_view text, const std::vector<std::string>& quotes, std::size_t offset,
                         std::size_t& dropped) {
    std::vector<Quote> out;
    for (const auto& q : quotes) {
        auto hit = locate(text, q);
        if (!hit) {
            ++dropped;
            continue;
        }
        hit->from += offset;
        hit->to += offset;
        out.push_back(std::move(*hit));
    }
    return out;
}

// True when the two sets of name and aliases share an entry, so "Anna" with the alias "Annie"
// matches a card named "annie".
bool same_name(const FoundCard& a, const FoundCard& b) {
    const auto names = [](const FoundCard& c) {
        std::set<std::string> out = {base::lower(c.name)};
        for (const auto& alias : c.aliases) out.insert(base::lower(alias));
        return out;
    };
    const auto na = names(a), nb = names(b);
    return std::any_of(na.begin(), na.end(), [&](const std::string& n) { return nb.count(n) > 0; });
}

// Cards are compared with those already in the list, including ones added earlier in this loop, so
// doubles within one piece fold too. Only the first match takes the card; two listed cards that
// both match it stay apart.
void fold_cards(std::vector<FoundCard>& into, std::vector<FoundCard>&& more) {
    for (auto& card : more) {
        auto it = std::find_if(into.begin(), into.end(), [&](const FoundCard& c) { return same_name(c, card); });
        if (it == into.end()) {
            into.push_back(std::move(card));
            continue;
        }
        // The incoming name joins its own aliases so that one loop handles both. If "Anna" is
        // listed and "Annie" with the alias "anna" comes in, "Annie" is added as an alias and
        // "anna" is passed over as known. Later cards can then match by the new alias.
        card.aliases.insert(card.aliases.begin(), card.name);
        for (auto& alias : card.aliases) {
            const std::string folded = base::lower(alias);
            const bool known = folded == base::lower(it->name) ||
                               std::any_of(it->aliases.begin(), it->aliases.end(),
                                           [&](const std::string& a) { return base::lower(a) == folded; });
            if (!known) it->aliases.push_back(std::move(alias));
        }
        if (it->summary.empty()) it->summary = std::move(card.summary);
        for (auto& q : card.quotes) it->quotes.push_back(std::move(q));
        for (auto& e : card.evidence) it->evidence.push_back(std::move(e));
    }
}

} // namespace

const json& reading_schema() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const json schema = [] {
        json kind = {{"type", "string"}, {"enum", json(std::vector<std::string>(kKinds.begin(), kKinds.end()))}};
        json category = {{"type", "string"},
                         {"enum", json(std::vector<std::string>(kCategories.begin(), kCategories.end()))}};
        return object_of({
                {"contentKind", kind},
                {"synopsis", {{"type", "string"}}},
                {"period", {{"type", "string"}}},
                {"thematicArea", {{"type", "string"}}},
                {"coreTheme", {{"type", "string"}}},
                {"evidence", text_list()},
                {"characters", card_schema(true)},
                {"locations", card_schema(false)},
                {"periods", card_schema(false)},
                {"charterProposals",
                 {{"type", "array"},
                  {"items", object_of({{"title", {{"type", "string"}}},
                                       {"content", {{"type", "string"}}},
                                       {"quote", {{"type", "string"}}}})}}},
                {"checklistItems",
                 {{"type", "array"},
                  {"items", object_of({{"title", {{"type", "string"}}},
                                       {"description", {{"type", "string"}}},
                                       {"category", category}})}}},
        });
    }();
    return schema;
}

// Problems of shape are thrown as Mismatch from any depth and end here, so the caller gets a whole
// Reading or none. Quotes are taken as given; evidence stays empty until check_evidence runs.
std::optional<Reading> parse_reading(const json& answer, std::string* why) {
    try {
        if (!answer.is_object()) throw Mismatch{"the answer is not an object"};
        Reading r;
        r.content_kind = text_of(answer, "contentKind");
        // The kind was trimmed but its case was not changed, so " fiction " passes and "Fiction"
        // fails the reading.
        if (!kKinds.count(r.content_kind)) throw Mismatch{"contentKind is not one of the kinds"};
        r.synopsis = text_of(answer, "synopsis");
        r.period = text_of(answer, "period");
        r.thematic_area = text_of(answer, "thematicArea");
        r.core_theme = text_of(answer, "coreTheme");
        r.quotes = texts_of(answer, "evidence");
        r.characters = cards_of(answer, "characters", true);
        r.locations = cards_of(answer, "locations", false);
        r.periods = cards_of(answer, "periods", false);
        for (const auto& p : field(answer, "charterProposals", json::value_t::array)) {
            if (!p.is_object()) throw Mismatch{"charterProposals must hold objects"};
            FoundRule rule{text_of(p, "title"), text_of(p, "content"), text_of(p, "quote")};
            // A rule needs a title or a content; one with only a quote is left out.
            if (!rule.title.empty() || !rule.content.empty()) r.rules.push_back(std::move(rule));
        }
        for (const auto& c : field(answer, "checklistItems", json::value_t::array)) {
            if (!c.is_object()) throw Mismatch{"checklistItems must hold objects"};
            FoundCheck check{text_of(c, "title"), text_of(c, "description"), text_of(c, "category")};
            // Unlike an unknown contentKind, an unknown category is mended here and does not fail
            // the answer.
            if (!kCategories.count(check.category)) check.category = "risk";
            if (!check.title.empty()) r.checks.push_back(std::move(check));
        }
        return r;
    } catch (const Mismatch& m) {
        if (why) *why = m.why;
        return std::nullopt;
    }
}

// Writes the schema's own field names, so a parsed reading can go through parse_reading again. The
// found positions are not written, and neither are aliases that merge gave to locations or
// periods; after reading it back, check_evidence must run again for the evidence.
json reading_json(const Reading& r) {
    json rules = json::array(), checks = json::array();
    for (const auto& x : r.rules) rules.push_back({{"title", x.title}, {"content", x.content}, {"quote", x.quote}});
    for (const auto& x : r.checks)
        checks.push_back({{"title", x.title}, {"description", x.description}, {"category", x.category}});
    return {{"contentKind", r.content_kind},
            {"synopsis", r.synopsis},
            {"period", r.period},
            {"thematicArea", r.thematic_area},
            {"coreTheme", r.core_theme},
            {"evidence", r.quotes},
            {"characters", cards_json(r.characters, true)},
            {"locations", cards_json(r.locations, false)},
            {"periods", cards_json(r.periods, false)},
            {"charterProposals", rules},
            {"checklistItems", checks}};
}

// The pieces are views into text, which must outlive them. White space after a cut belongs to no
// piece, so a position must be worked out from the piece's from and not by adding up lengths. An
// empty text gives no pieces.
std::vector<Piece> split_text(std::string_view text, std::size_t max_bytes) {
    std::vector<Piece> out;
    // The floor leaves room for a whole UTF-8 character, at most four bytes, in each window.
    if (max_bytes < 16) max_bytes = 16;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.size() - at <= max_bytes) {
            out.push_back({at, text.substr(at)});
            break;
        }
        std::string_view window = text.substr(at, max_bytes);
        // A break in the first half is refused, as it would leave a needlessly short piece. With
        // max_bytes 100, a blank line at 30 is passed over and a line end at 70 is taken, giving a
        // piece of 70 bytes. The space tried last may stand anywhere but at 0.
        std::size_t cut = window.rfind("\n\n");
        if (cut == std::string_view::npos || cut < max_bytes / 2) {
            std::size_t line = window.rfind('\n');
            cut = line != std::string_view::npos && line >= max_bytes / 2 ? line : window.rfind(' ');
        }
        if (cut == std::string_view::npos || cut == 0) {
            // More than max_bytes remain here, so text[at + cut] is within the text. Stepping back
            // while that byte continues a character moves the cut to the character's first byte.
            cut = max_bytes;
            while (cut > 0 && utf8_continuation(text[at + cut])) --cut;
            // Reached only when the window holds nothing but continuation bytes, which is not
            // valid UTF-8. Without this the cut would stay 0 and the loop would not move on.
            if (cut == 0) cut = max_bytes;
        }
        out.push_back({at, text.substr(at, cut)});
        at += cut;
        while (at < text.size() && is_space(text[at])) ++at;
    }
    return out;
}

// Gives the first place that fits. Case and punctuation must agree; only white space is treated
// loosely, and only after the exact search has failed.
std::optional<Quote> locate(std::string_view text, std::string_view quote) {
    std::string_view wanted = base::trim_view(quote, " \t\n\r\f\v");
    if (wanted.empty()) return std::nullopt;
    if (auto at = text.find(wanted); at != std::string_view::npos)
        return Quote{std::string(wanted), at, at + wanted.size()};
    // With the text "a  b\nc" and the quote "a b c", both sides collapse to "a b c". The match
    // covers positions 0 to 5 of the original, so from is 0 and to is 6, and the Quote carries the
    // original spacing.
    const Collapsed hay = collapse(text);
    const Collapsed needle = collapse(wanted);
    auto at = hay.text.find(needle.text);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = hay.at[at];
    // The needle is not empty, since wanted was not, so the subtraction cannot wrap. Being
    // trimmed, it ends in a byte that is not white space, whose position is exact.
    const std::size_t last = hay.at[at + needle.text.size() - 1];
    std::size_t to = last + 1;
    while (to < text.size() && utf8_continuation(text[to])) ++to;
    return Quote{std::string(text.substr(from, to - from)), from, to};
}

// Fills evidence beside the quotes and leaves the model's own quotes as they were. Cards are kept
// even when none of their quotes is found.
std::size_t check_evidence(Reading& r, std::string_view text, std::size_t offset) {
    std::size_t dropped = 0;
    r.evidence = found(text, r.quotes, offset, dropped);
    for (auto* list : {&r.characters, &r.locations, &r.periods})
        for (auto& card : *list) card.evidence = found(text, card.quotes, offset, dropped);
    // A rule keeps no position, only the words as they stand in the text. When the quote is not
    // found it is cleared and counted, and the rule itself stays.
    for (auto& rule : r.rules) {
        if (rule.quote.empty()) continue;
        auto hit = locate(text, rule.quote);
        if (hit)
            rule.quote = hit->text;
        else {
            ++dropped;
            rule.quote.clear();
        }
    }
    return dropped;
}

// Takes the readings in the order of the text, since the first non-empty period, area and theme
// win and the synopses are joined in that order with a space between. No readings at all give an
// empty one of kind "other".
Reading merge(std::vector<Reading> pieces) {
    Reading out;
    for (auto& r : pieces) {
        // Two different kinds that are both not "other" make "mixed": fiction followed by
        // nonfiction, for example. Once mixed, the kind stays so.
        if (out.content_kind.empty())
            out.content_kind = r.content_kind;
        else if (out.content_kind != r.content_kind && r.content_kind != "other" && out.content_kind != "other")
            out.content_kind = "mixed";
        if (!r.synopsis.empty()) out.synopsis += (out.synopsis.empty() ? "" : " ") + r.synopsis;
        if (out.period.empty()) out.period = r.period;
        if (out.thematic_area.empty()) out.thematic_area = r.thematic_area;
        if (out.core_theme.empty()) out.core_theme = r.core_theme;
        for (auto& q : r.quotes) out.quotes.push_back(std::move(q));
        for (auto& e : r.evidence) out.evidence.push_back(std::move(e));
        fold_cards(out.characters, std::move(r.characters));
        fold_cards(out.locations, std::move(r.locations));
        fold_cards(out.periods, std::move(r.periods));
        for (auto& x : r.rules) out.rules.push_back(std::move(x));
        for (auto& x : r.checks) out.checks.push_back(std::move(x));
    }
    if (out.content_kind.empty()) out.content_kind = "other";
    return out;
}

// Adding 3 rounds up: 4 bytes count as 1 token, 5 as 2, and 0 as 0.
std::int64_t estimated_tokens(std::size_t bytes) {
    return static_cast<std::int64_t>((bytes + 3) / 4);
}

std::string fingerprint(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen hex digits and the closing zero byte. Padding with zeros keeps the length the same
    // for small values.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

} // namespace penwold::scan
