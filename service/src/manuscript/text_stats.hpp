#pragma once

// The figures the workspace shows for a document, computed from its plain
// text (`contentText`). The interface recomputes the same figures after each
// save, so these rules follow its counting exactly, in UTF-16 code units
// where it counts code units.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace penwold::manuscript {

struct TextStats {
    std::int64_t chars = 0;           // user-perceived characters, line breaks removed
    std::int64_t chars_no_spaces = 0; // code units without white space
    std::int64_t words = 0;
    std::int64_t sentences = 0;
    std::int64_t paragraphs = 0;
    std::int64_t lines = 0;
    bool operator==(const TextStats&) const = default;
};

struct TextMetrics {
    std::int64_t characters = 0;                // code units, white space included
    std::int64_t characters_without_spaces = 0; // code units without white space
    std::int64_t words = 0;
    std::int64_t sentences = 0;
    std::int64_t paragraphs = 0;
    std::int64_t lines = 0;
    double pages = 0; // 0, else max(1, words / 250 to one decimal)
    bool operator==(const TextMetrics&) const = default;
};

// Everything the workspace shows for a text, counted in one pass. The store
// keeps these with the text on every write, so loads never count again.
struct TextFigures {
    std::string preview;
    TextMetrics metrics;
    TextStats stats;
    bool operator==(const TextFigures&) const = default;
};

TextFigures text_figures(std::string_view text);

TextStats text_stats(std::string_view text);
TextMetrics text_metrics(std::string_view text);
// White space runs collapsed to one space, trimmed, first 120 characters.
std::string text_preview(std::string_view text);

// Pages for a word count: 0 without words, else the larger of 1 and
// words / 250 rounded to one decimal.
double pages_for_words(std::int64_t words);

// User-perceived characters (grapheme clusters) of a UTF-8 text without its
// line ends, by ICU's grapheme break rules, as the interface's segmenter
// counts them. Each line is segmented on its own; text made only of code
// points that stand alone (most prose in Latin script) is counted without
// the break iterator.
std::int64_t grapheme_count(std::string_view utf8);

nlohmann::json to_json(const TextStats& stats);
nlohmann::json to_json(const TextMetrics& metrics);

} // namespace penwold::manuscript
