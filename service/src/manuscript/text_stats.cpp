#include "manuscript/text_stats.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace penwold::manuscript {

namespace {

// Code points that extend the cluster before them.
bool is_extender(char32_t cp) {
    struct Range { char32_t from, to; };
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

} // namespace

std::int64_t grapheme_count(std::u32string_view text) {
    std::int64_t count = 0;
    bool joined = false;        // the previous code point was a zero-width joiner
    bool open_flag = false;     // one regional indicator waits for its pair
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp == 0x200D) {
            if (count == 0) ++count;
            joined = true;
            continue;
        }
        if (joined) {
            joined = false;
            open_flag = false;
            continue;
        }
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

double pages_for_words(std::int64_t words) {
    if (words <= 0) return 0;
    // Math.round of the interface: halves round up.
    double pages = std::floor(static_cast<double>(words) / 250.0 * 10.0 + 0.5) / 10.0;
    return std::max(1.0, pages);
}

namespace {

inline bool space(char32_t cp) {
    if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return base::is_js_space(cp);
}

inline bool extender(char32_t cp) { return cp >= 0x0300 && is_extender(cp); }


constexpr std::size_t kPreviewUnits = 120;

} // namespace

// Every figure in one pass over the UTF-8 text, without decoding it into a
// copy: saves and loads run this on whole chapters.
TextFigures text_figures(std::string_view utf8) {
    TextFigures f;
    TextStats& stats = f.stats;
    TextMetrics& metrics = f.metrics;

    // Characters (grapheme clusters), line breaks left out.
    std::int64_t graphemes = 0;
    bool joined = false;    // the previous code point was a zero-width joiner
    bool open_flag = false; // one regional indicator waits for its pair

    bool any_text = false;      // a code point that is not white space
    bool in_word = false;
    bool in_marks = false;
    bool piece_has_text = false; // the paragraph being read
    int line_feeds = 0;          // line feeds in a row just read
    bool line_has_text = false;

    // The preview: white space runs collapsed, trimmed, 120 code units.
    bool preview_open = true;
    bool pending_space = false;
    std::size_t preview_units = 0;

    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = base::next_code_point(utf8, i);
        const std::size_t units = base::utf16_length(cp);
        const bool blank = space(cp);
        metrics.characters += static_cast<std::int64_t>(units);

        if (cp != U'\r' && cp != U'\n') {
            if (cp == 0x200D) {
                if (graphemes == 0) ++graphemes;
                joined = true;
            } else if (joined) {
                joined = false;
                open_flag = false;
            } else if (extender(cp) && graphemes > 0) {
                // joins the cluster before it
            } else if (is_regional_indicator(cp)) {
                if (open_flag) {
                    open_flag = false;
                } else {
                    open_flag = true;
                    ++graphemes;
                }
            } else {
                open_flag = false;
                ++graphemes;
            }
        }

        if (blank) {
            in_word = false;
            pending_space = true;
        } else {
            stats.chars_no_spaces += static_cast<std::int64_t>(units);
            any_text = true;
            if (!in_word) ++stats.words;
            in_word = true;
            if (preview_open) {
                const std::size_t gap = pending_space && preview_units > 0 ? 1 : 0;
                if (preview_units + gap + units > kPreviewUnits) {
                    // A space that still fits goes in; the character that
                    // does not is left out, and so is everything after it.
                    if (gap && preview_units + 1 <= kPreviewUnits) f.preview.push_back(' ');
                    preview_open = false;
                } else {
                    if (gap) f.preview.push_back(' ');
                    base::append_utf8(f.preview, cp);
                    preview_units += gap + units;
                }
            }
            pending_space = false;
        }

        const bool mark = cp == U'.' || cp == U'!' || cp == U'?' || cp == U'\u2026';
        if (mark && !in_marks) ++stats.sentences;
        in_marks = mark;

        if (cp == U'\n') {
            if (line_has_text) ++stats.lines;
            line_has_text = false;
            ++line_feeds;
        } else {
            // Two line feeds or more end a paragraph.
            if (line_feeds >= 2) {
                if (piece_has_text) ++stats.paragraphs;
                piece_has_text = false;
            }
            line_feeds = 0;
            if (!blank) {
                line_has_text = true;
                piece_has_text = true;
            }
        }
    }
    if (line_has_text) ++stats.lines;
    if (piece_has_text) ++stats.paragraphs;

    stats.chars = graphemes;
    if (!any_text) {
        stats.words = stats.sentences = stats.paragraphs = stats.lines = 0;
    }
    metrics.characters_without_spaces = stats.chars_no_spaces;
    metrics.words = stats.words;
    metrics.sentences = stats.sentences;
    metrics.paragraphs = stats.paragraphs;
    metrics.lines = stats.lines;
    metrics.pages = pages_for_words(stats.words);
    return f;
}

TextStats text_stats(std::string_view utf8) { return text_figures(utf8).stats; }

TextMetrics text_metrics(std::string_view utf8) { return text_figures(utf8).metrics; }

std::string text_preview(std::string_view utf8) { return std::move(text_figures(utf8).preview); }

nlohmann::json to_json(const TextStats& s) {
    return {{"chars", s.chars},           {"charsNoSpaces", s.chars_no_spaces},
            {"words", s.words},           {"sentences", s.sentences},
            {"paragraphs", s.paragraphs}, {"lines", s.lines}};
}

nlohmann::json to_json(const TextMetrics& m) {
    return {{"characters", m.characters},
            {"characters_without_spaces", m.characters_without_spaces},
            {"words", m.words},
            {"sentences", m.sentences},
            {"paragraphs", m.paragraphs},
            {"lines", m.lines},
            {"pages", m.pages}};
}

} // namespace penwold::manuscript
