/*
 * Computes the statistics, metrics and preview of a UTF-8 text slowly but plainly, for comparison
 * with the real counting. Each public function that takes UTF-8 decodes the text itself, and the
 * metrics reuse the statistics for words, sentences, paragraphs and lines. Three units of length
 * occur: grapheme clusters for chars, UTF-16 code units for characters and the preview's limit,
 * and code points for walking the text.
 */
#pragma once

// The figures of a text counted the plain way: decode to code points, then
// one pass per figure. Kept beside the tests as the oracle the single-pass
// counting in src/manuscript/text_stats.cpp is compared with.

#include "manuscript/text_stats.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace penwold::manuscript::reference {


namespace {

// Empty text counts as blank too, which keeps empty pieces out of the paragraph and line counts.
bool is_blank(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), base::is_js_space);
}

bool is_sentence_mark(char32_t cp) {
    return cp == U'.' || cp == U'!' || cp == U'?' || cp == U'\u2026';
}

// Code points that extend the cluster before them.
bool is_extender(char32_t cp) {
    struct Range { char32_t from, to; };
    // Must stay sorted and free of overlaps: the search below gives up at the first range that
    // starts after the code point.
    static constexpr Range ranges[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},
        {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A},
        {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
        {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0903}, {0x093A, 0x093C},
        {0x093E, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0983},
        {0x09BC, 0x09BC}, {0x09BE, 0x09CD}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
        {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200C},
        {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
        {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    };
    for (const auto& r : ranges) {
        if (cp < r.from) return false;
        if (cp <= r.to) return true;
    }
    return false;
}

bool is_regional_indicator(char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

std::int64_t count_words(std::u32string_view text) {
    std::int64_t words = 0;
    bool in_word = false;
    for (char32_t cp : text) {
        bool space = base::is_js_space(cp);
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

} // namespace

// Approximates grapheme clusters with a few rules: a joiner glues the next code point on,
// extenders add nothing, and regional indicators pair up into flags. Three indicators in a row
// therefore count as two.
inline std::int64_t grapheme_count(std::u32string_view text) {
    std::int64_t count = 0;
    bool joined = false;        // the previous code point was a zero-width joiner
    bool open_flag = false;     // one regional indicator waits for its pair
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp == 0x200D) {
            // A joiner at the very start has nothing to attach to and counts as a cluster itself.
            if (count == 0) ++count;
            joined = true;
            continue;
        }
        // The code point after a joiner belongs to the cluster before it, so man, joiner, woman
        // counts as one.
        if (joined) {
            joined = false;
            open_flag = false;
            continue;
        }
        // An extender at the start of the text falls through and is counted, as there is no
        // cluster to extend.
        if (is_extender(cp) && count > 0) continue;
        if (is_regional_indicator(cp)) {
            if (open_flag) {
                open_flag = false;
                continue;
            }
            open_flag = true;
            ++count;
            continue;
        }
        open_flag = false;
        ++count;
    }
    return count;
}

inline double pages_for_words(std::int64_t words) {
    // No words give zero pages, but any other count gives at least one: 100 words come to 0.4 and
    // are raised to 1. 263 words are 10.52 tenths, rounded to 11, so 1.1.
    if (words <= 0) return 0;
    // Math.round of the interface: halves round up.
    double pages = std::floor(static_cast<double>(words) / 250.0 * 10.0 + 0.5) / 10.0;
    return std::max(1.0, pages);
}

inline TextStats text_stats(std::string_view utf8) {
    const std::u32string text = base::decode_utf8(utf8);
    TextStats stats;

    // Line breaks are dropped first, so they add nothing to chars, while spaces and tabs still
    // count.
    std::u32string without_breaks;
    without_breaks.reserve(text.size());
    for (char32_t cp : text)
        if (cp != U'\r' && cp != U'\n') without_breaks.push_back(cp);
    stats.chars = grapheme_count(without_breaks);

    for (char32_t cp : text)
        if (!base::is_js_space(cp)) stats.chars_no_spaces += static_cast<std::int64_t>(base::utf16_length(cp));

    // Blank text keeps its chars, so three spaces give 3, and zeros for all the rest.
    if (is_blank(text)) return stats;

    stats.words = count_words(text);

    // A run of marks ends one sentence: "Wait... what?!" has two. Text without a mark has none.
    bool in_marks = false;
    for (char32_t cp : text) {
        bool mark = is_sentence_mark(cp);
        if (mark && !in_marks) ++stats.sentences;
        in_marks = mark;
    }

    // Paragraphs: pieces between runs of two or more line feeds.
    std::size_t start = 0;
    const auto count_piece = [&](std::size_t from, std::size_t to) {
        if (!is_blank(std::u32string_view(text).substr(from, to - from))) ++stats.paragraphs;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        // A single line feed stays inside its paragraph. In "a\n\n\nb" the piece before the run is
        // counted, all three feeds are skipped, and the last piece is counted after the loop.
        if (text[i] == U'\n' && i + 1 < text.size() && text[i + 1] == U'\n') {
            count_piece(start, i);
            while (i < text.size() && text[i] == U'\n') ++i;
            start = i;
            continue;
        }
        ++i;
    }
    count_piece(start, text.size());

    start = 0;
    // Runs one step past the end so that a last line without a line feed is counted too. Blank
    // lines are left out.
    for (i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == U'\n') {
            if (!is_blank(std::u32string_view(text).substr(start, i - start))) ++stats.lines;
            start = i + 1;
        }
    }
    return stats;
}

inline TextMetrics text_metrics(std::string_view utf8) {
    const std::u32string text = base::decode_utf8(utf8);
    TextMetrics metrics;
    for (char32_t cp : text) {
        auto units = static_cast<std::int64_t>(base::utf16_length(cp));
        // Unlike chars in the statistics, this includes line breaks, and a character outside the
        // basic plane adds two.
        metrics.characters += units;
        if (!base::is_js_space(cp)) metrics.characters_without_spaces += units;
    }
    TextStats stats = text_stats(utf8);
    metrics.words = stats.words;
    metrics.sentences = stats.sentences;
    metrics.paragraphs = stats.paragraphs;
    metrics.lines = stats.lines;
    metrics.pages = pages_for_words(stats.words);
    return metrics;
}

inline std::string text_preview(std::string_view utf8) {
    const std::u32string text = base::decode_utf8(utf8);
    std::u32string collapsed;
    bool pending_space = false;
    for (char32_t cp : text) {
        if (base::is_js_space(cp)) {
            pending_space = true;
            continue;
        }
        // The space is written only once another character follows, which trims both ends and
        // turns each inner run into one space.
        if (pending_space && !collapsed.empty()) collapsed.push_back(U' ');
        pending_space = false;
        collapsed.push_back(cp);
    }
    // The first 120 UTF-16 code units; a character that would be cut in half
    // is left out rather than split.
    std::size_t units = 0;
    std::size_t end = 0;
    while (end < collapsed.size()) {
        // Checked before the character is taken: after 119 units an emoji would reach 121, so the
        // preview stops at 119.
        std::size_t next = units + base::utf16_length(collapsed[end]);
        if (next > 120) break;
        units = next;
        ++end;
    }
    return base::encode_utf8(std::u32string_view(collapsed).substr(0, end));
}

} // namespace penwold::manuscript::reference
