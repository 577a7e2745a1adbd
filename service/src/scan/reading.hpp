#pragma once

// A scan's reading of a text: the structured answer the model is asked for
// (its JSON Schema), the check of that answer, the pieces a long text is
// read in, and the evidence check that keeps only quotes the text holds.
// Pure functions: no storage, no network.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::scan {

// A quoted passage found in the text, with its position (byte offsets into
// the text the scan read).
struct Quote {
    std::string text; // as it stands in the document
    std::size_t from = 0;
    std::size_t to = 0;
};

struct FoundCard {
    std::string name;
    std::vector<std::string> aliases;
    std::string summary;
    std::vector<std::string> quotes; // as the model gave them
    std::vector<Quote> evidence;     // those found in the text
};

struct FoundRule {
    std::string title;
    std::string content;
    std::string quote;
};

struct FoundCheck {
    std::string title;
    std::string description;
    std::string category;
};

struct Reading {
    std::string content_kind; // fiction | nonfiction | mixed | other
    std::string synopsis;
    std::string period;
    std::string thematic_area;
    std::string core_theme;
    std::vector<std::string> quotes;
    std::vector<Quote> evidence;
    std::vector<FoundCard> characters;
    std::vector<FoundCard> locations;
    std::vector<FoundCard> periods;
    std::vector<FoundRule> rules;
    std::vector<FoundCheck> checks;
};

// The name of the structured answer and its JSON Schema (every property
// required, no others: the strict form the providers accept).
inline constexpr const char* kReadingName = "scan_reading";
const nlohmann::json& reading_schema();

// The answer read against the schema; nullopt (and why, in `why`) when it
// does not match. Unknown checklist categories become `risk`.
std::optional<Reading> parse_reading(const nlohmann::json& answer, std::string* why = nullptr);
nlohmann::json reading_json(const Reading& reading);

// The text cut into pieces of at most `max_bytes` (at paragraph breaks, else
// at a line or a space, never inside a UTF-8 sequence); each piece's start.
struct Piece {
    std::size_t from = 0;
    std::string_view text;
};
std::vector<Piece> split_text(std::string_view text, std::size_t max_bytes);

// Where `quote` stands in `text`: exactly, else with runs of white space
// matched as one (the position mapped back to `text`). Nullopt when absent
// or blank.
std::optional<Quote> locate(std::string_view text, std::string_view quote);

// Keeps in `reading` only the quotes the text holds (positions relative to
// `text`, moved by `offset`); the number dropped.
std::size_t check_evidence(Reading& reading, std::string_view text, std::size_t offset = 0);

// The readings of a text's pieces as one: cards of the same name (or alias,
// ignoring case) folded together, the first non-empty fields kept.
Reading merge(std::vector<Reading> pieces);

// Rough token count of a text for estimates (four bytes a token).
std::int64_t estimated_tokens(std::size_t bytes);

// A stable fingerprint of a text (FNV-1a, 64 bits, hex).
std::string fingerprint(std::string_view text);

} // namespace penwold::scan
