#include "manuscript/text_stats.hpp"

#include "base/utf8.hpp"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace penwold::manuscript {

namespace {

// Code points that always stand as a cluster of their own once line ends are
// gone: everything below the combining marks, and the general punctuation
// writers type (dashes, curly quotes, the ellipsis) short of the joiners and
// marks around them. Text made only of these needs no break iterator; the
// interface takes the same short cut.
inline bool single_cluster(char32_t cp) {
    return cp <= 0x02FF || (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x205F);
}

// One grapheme break iterator per thread, opened once and pointed at each
// text in turn, with the UTF-16 buffer it reads.
struct GraphemeBreaks {
    UBreakIterator* iterator = nullptr;
    std::u16string buffer;

    GraphemeBreaks() {
        UErrorCode status = U_ZERO_ERROR;
        iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) iterator = nullptr;
    }
    ~GraphemeBreaks() {
        if (iterator) ubrk_close(iterator);
    }
    GraphemeBreaks(const GraphemeBreaks&) = delete;
    GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

    // Clusters of the text in the buffer; without an iterator, its code points.
    std::int64_t count_buffer(std::int64_t code_points) {
        if (buffer.empty()) return 0;
        if (!iterator) return code_points;
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(iterator, reinterpret_cast<const UChar*>(buffer.data()), static_cast<int32_t>(buffer.size()),
                     &status);
        if (U_FAILURE(status)) return code_points;
        std::int64_t count = 0;
        ubrk_first(iterator);
        while (ubrk_next(iterator) != UBRK_DONE) ++count;
        return count;
    }
};

GraphemeBreaks& grapheme_breaks() {
    thread_local GraphemeBreaks breaks;
    return breaks;
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Grapheme clusters of text that holds a code point outside the single
// clusters. Each line (the text between line ends) is segmented on its own,
// as the interface does, so a cluster never runs across a line end.
std::int64_t segmented_clusters(std::string_view utf8) {
    GraphemeBreaks& breaks = grapheme_breaks();
    std::int64_t count = 0;
    std::int64_t code_points = 0;
    breaks.buffer.clear();
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = base::next_code_point(utf8, i);
        if (cp == U'\r' || cp == U'\n') {
            count += breaks.count_buffer(code_points);
            breaks.buffer.clear();
            code_points = 0;
            continue;
        }
        append_utf16(breaks.buffer, cp);
        ++code_points;
    }
    count += breaks.count_buffer(code_points);
    breaks.buffer.clear();
    if (breaks.buffer.capacity() > (1u << 20)) breaks.buffer.shrink_to_fit();
    return count;
}

} // namespace

std::int64_t grapheme_count(std::string_view utf8) {
    std::size_t i = 0;
    std::int64_t simple = 0;
    while (i < utf8.size()) {
        const char32_t cp = base::next_code_point(utf8, i);
        if (!single_cluster(cp)) return segmented_clusters(utf8);
        if (cp != U'\r' && cp != U'\n') ++simple;
    }
    return simple;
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

constexpr std::size_t kPreviewUnits = 120;

} // namespace

// Every figure in one pass over the UTF-8 text, without decoding it into a
// copy: saves and loads run this on whole chapters.
TextFigures text_figures(std::string_view utf8) {
    TextFigures f;
    TextStats& stats = f.stats;
    TextMetrics& metrics = f.metrics;

    // Characters (grapheme clusters), line breaks left out: counted here
    // while every code point stands alone, else by the break iterator.
    std::int64_t single_clusters = 0;
    bool segment = false;

    bool any_text = false; // a code point that is not white space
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

        if (!single_cluster(cp))
            segment = true;
        else if (cp != U'\r' && cp != U'\n')
            ++single_clusters;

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

    stats.chars = segment ? segmented_clusters(utf8) : single_clusters;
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

TextStats text_stats(std::string_view utf8) {
    return text_figures(utf8).stats;
}

TextMetrics text_metrics(std::string_view utf8) {
    return text_figures(utf8).metrics;
}

std::string text_preview(std::string_view utf8) {
    return std::move(text_figures(utf8).preview);
}

nlohmann::json to_json(const TextStats& s) {
    return {{"chars", s.chars},         {"charsNoSpaces", s.chars_no_spaces}, {"words", s.words},
            {"sentences", s.sentences}, {"paragraphs", s.paragraphs},         {"lines", s.lines}};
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
