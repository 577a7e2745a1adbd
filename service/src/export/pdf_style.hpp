#pragma once

// The PDF layout presets and the writer's style override, in points.

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace penwold::exporting {

enum class Align { left, center, right, justify };

struct Typography {
    std::string font_family; // a CSS family list
    std::string font_size;   // CSS-like lengths, as the interface edits them
    std::string line_height;
    std::string text_align;
    bool hyphenation = false;
};

struct ParagraphStyle {
    std::string first_line_indent;
    std::string margin_top;
    std::string margin_bottom;
    bool first_after_heading_indent = false;
};

struct HeadingStyle {
    std::string font_size;
    std::string line_height;
    std::string font_weight; // normal | bold
    std::string font_style;  // normal | italic
    std::string text_align;
    std::string text_transform; // none | uppercase
    std::string margin_top;
    std::string margin_bottom;
    bool page_break_before = false;
    bool page_break_after = false;
};

struct PdfStyle {
    Typography typography;
    ParagraphStyle paragraph;
    std::array<HeadingStyle, 6> headings;
};

// The preset of this id; an unknown id falls back to "reading-copy".
PdfStyle preset_style(std::string_view id);
// Whether the id names one of the three presets.
bool known_preset(std::string_view id);

// Lays an override (the JSON the interface sends) over a style, group by
// group and field by field. Throws base::Error bad_input naming the field
// when the JSON is not an object or a field has the wrong kind of value.
PdfStyle apply_override(PdfStyle style, std::string_view override_json);

// A CSS-like length in points: "12pt", "16px", "1.35em" (of `em`), "0.5in",
// "1cm", "10mm", or a bare number of points. Nullopt when unreadable.
std::optional<double> length_points(std::string_view text, double em);
// A line height: a length, or a bare number or percentage as a multiple of the font size.
std::optional<double> line_height_points(std::string_view text, double font_size);
Align parse_align(std::string_view text);

} // namespace penwold::exporting
