/*
 * Builds the typographic settings of a PDF export and turns their text values into numbers. A
 * style starts as one of three presets, then a JSON override may replace single fields of it.
 * Sizes, line heights and alignments stay text through both steps; the parsers at the end turn
 * such text into points or an Align value. Wrongly typed JSON throws bad_input, while a length
 * that can't be read gives an empty optional, so the caller has to handle that case.
 */
#include "export/pdf_style.hpp"

#include "base/error.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

namespace penwold::exporting {

namespace {

constexpr const char* kFamily = "Georgia, \"Times New Roman\", Times, serif";

HeadingStyle heading(const char* size, const char* line, const char* weight, const char* style, const char* align,
                     const char* transform, const char* before, const char* after, bool page_break_before) {
    // The last value is page_break_after. The presets all start with it off, so only an override
    // can turn it on.
    return {size, line, weight, style, align, transform, before, after, page_break_before, false};
}

PdfStyle manuscript() {
    PdfStyle s;
    s.typography = {kFamily, "12pt", "22pt", "left", false};
    // Paragraphs here are set apart by a 12pt gap and have no first-line indent; the other two
    // presets do the reverse, with an em-based indent and no gap.
    s.paragraph = {"0pt", "0pt", "12pt", false};
    // Order matters: entry 0 is h1 and entry 5 is h6, which is how apply_override indexes them.
    // The second entry, h2, is the one that starts a new page.
    s.headings = {
            heading("18pt", "24pt", "normal", "normal", "center", "none", "30pt", "48pt", false),
            heading("14pt", "20pt", "normal", "normal", "left", "none", "36pt", "24pt", true),
            heading("12.5pt", "18pt", "bold", "normal", "left", "none", "18pt", "10pt", false),
            heading("12pt", "17pt", "bold", "normal", "left", "none", "14pt", "8pt", false),
            heading("11pt", "16pt", "bold", "italic", "left", "none", "12pt", "6pt", false),
            heading("10pt", "15pt", "normal", "italic", "left", "uppercase", "10pt", "6pt", false),
    };
    return s;
}

PdfStyle reading_copy() {
    PdfStyle s;
    s.typography = {kFamily, "12.5pt", "20pt", "justify", true};
    s.paragraph = {"1.35em", "0pt", "0pt", false};
    s.headings = {
            heading("18pt", "24pt", "normal", "normal", "center", "none", "36pt", "60pt", false),
            heading("15pt", "20pt", "normal", "normal", "center", "none", "42pt", "46pt", true),
            heading("13pt", "18pt", "normal", "italic", "left", "none", "20pt", "12pt", false),
            heading("12pt", "17pt", "normal", "italic", "left", "none", "16pt", "8pt", false),
            heading("11pt", "16pt", "normal", "italic", "left", "none", "12pt", "6pt", false),
            heading("10pt", "15pt", "normal", "italic", "left", "uppercase", "10pt", "6pt", false),
    };
    return s;
}

PdfStyle paperback_draft() {
    PdfStyle s;
    s.typography = {kFamily, "10.5pt", "16pt", "justify", true};
    s.paragraph = {"1.25em", "0pt", "0pt", false};
    s.headings = {
            heading("17pt", "22pt", "normal", "normal", "center", "none", "34pt", "58pt", false),
            heading("13pt", "18pt", "normal", "normal", "center", "uppercase", "38pt", "42pt", true),
            heading("11.5pt", "16pt", "normal", "italic", "left", "none", "16pt", "8pt", false),
            heading("10.5pt", "15pt", "bold", "normal", "left", "none", "12pt", "6pt", false),
            heading("10pt", "14pt", "normal", "italic", "left", "none", "10pt", "5pt", false),
            heading("9pt", "13pt", "normal", "italic", "left", "uppercase", "8pt", "5pt", false),
    };
    return s;
}

using Json = nlohmann::json;

// An empty field name stands for the whole override, so the message is then only the complaint,
// without a leading space.
[[noreturn]] void bad(const std::string& field, const std::string& what) {
    throw base::Error(base::ErrorKind::bad_input, field.empty() ? what : field + " " + what).at("styleOverride");
}

// A missing key and an explicit null both leave the preset's value in place. Only the JSON type is
// checked: the text is stored as written, and whether it reads as a length shows only when it is
// parsed.
void text_field(const Json& group, const char* name, const std::string& path, std::string& into) {
    const auto it = group.find(name);
    if (it == group.end() || it->is_null()) return;
    if (!it->is_string()) bad(path + "." + name, "must be text");
    into = it->get<std::string>();
}

void flag_field(const Json& group, const char* name, const std::string& path, bool& into) {
    const auto it = group.find(name);
    if (it == group.end() || it->is_null()) return;
    if (!it->is_boolean()) bad(path + "." + name, "must be true or false");
    into = it->get<bool>();
}

// The returned pointer refers into parent, so it is usable only while that JSON value lives. Null
// means there is nothing to override; a value of another type, such as a list, throws.
const Json* group(const Json& parent, const char* name, const std::string& path) {
    const auto it = parent.find(name);
    if (it == parent.end() || it->is_null()) return nullptr;
    if (!it->is_object()) bad(path.empty() ? name : path + "." + name, "must be an object");
    return &*it;
}

} // namespace

bool known_preset(std::string_view id) {
    return id == "manuscript" || id == "reading-copy" || id == "paperback-draft";
}

PdfStyle preset_style(std::string_view id) {
    if (id == "manuscript") return manuscript();
    if (id == "paperback-draft") return paperback_draft();
    return reading_copy();
}

// The style is taken by value, so a throw halfway through leaves the caller's own style untouched.
// Keys that aren't looked up here are ignored without an error.
PdfStyle apply_override(PdfStyle style, std::string_view override_json) {
    // The false turns off the parser's exceptions; broken input comes back as a discarded value
    // and is reported through bad() like the other errors.
    const Json parsed = Json::parse(override_json, nullptr, false);
    if (parsed.is_discarded()) bad("", "is not JSON");
    if (!parsed.is_object()) bad("", "must be a JSON object");
    if (const Json* t = group(parsed, "typography", "")) {
        text_field(*t, "fontFamily", "typography", style.typography.font_family);
        text_field(*t, "fontSize", "typography", style.typography.font_size);
        text_field(*t, "lineHeight", "typography", style.typography.line_height);
        text_field(*t, "textAlign", "typography", style.typography.text_align);
        flag_field(*t, "hyphenation", "typography", style.typography.hyphenation);
    }
    if (const Json* p = group(parsed, "paragraph", "")) {
        text_field(*p, "firstLineIndent", "paragraph", style.paragraph.first_line_indent);
        text_field(*p, "marginTop", "paragraph", style.paragraph.margin_top);
        text_field(*p, "marginBottom", "paragraph", style.paragraph.margin_bottom);
        flag_field(*p, "firstAfterHeadingIndent", "paragraph", style.paragraph.first_after_heading_indent);
    }
    if (const Json* h = group(parsed, "headings", "")) {
        for (int level = 1; level <= 6; ++level) {
            const std::string name = "h" + std::to_string(level);
            const Json* g = group(*h, name.c_str(), "headings");
            if (!g) continue;
            const std::string path = "headings." + name;
            // Levels count from 1 and the array from 0, so "h3" changes headings[2].
            HeadingStyle& into = style.headings[static_cast<std::size_t>(level - 1)];
            text_field(*g, "fontSize", path, into.font_size);
            text_field(*g, "lineHeight", path, into.line_height);
            text_field(*g, "fontWeight", path, into.font_weight);
            text_field(*g, "fontStyle", path, into.font_style);
            text_field(*g, "textAlign", path, into.text_align);
            text_field(*g, "textTransform", path, into.text_transform);
            text_field(*g, "marginTop", path, into.margin_top);
            text_field(*g, "marginBottom", path, into.margin_bottom);
            flag_field(*g, "pageBreakBefore", path, into.page_break_before);
            flag_field(*g, "pageBreakAfter", path, into.page_break_after);
        }
    }
    return style;
}

// Reads a length such as "1.5em" and returns points: with em = 12 that is 18. Blanks around the
// text are dropped, but the unit must directly follow the number. A bare number counts as points,
// and "rem" is treated like "em".
std::optional<double> length_points(std::string_view text, double em) {
    // strtod needs a terminating zero, which a string_view doesn't promise, hence the copy.
    std::string s(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t lead = s.find_first_not_of(" \t");
    if (lead == std::string::npos) return std::nullopt;
    s = s.substr(lead);
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan", so the finite check is needed. The 0 to 2000 range
    // applies to the number as written, before the unit is converted.
    if (end == s.c_str() || !std::isfinite(value) || value < 0 || value > 2000) return std::nullopt;
    std::string unit(end);
    // The cast to unsigned char matters because tolower is undefined for negative char values.
    for (auto& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (unit.empty() || unit == "pt") return value;
    if (unit == "px") return value * 0.75;
    if (unit == "em" || unit == "rem") return value * em;
    if (unit == "in") return value * 72;
    if (unit == "cm") return value * 72 / 2.54;
    if (unit == "mm") return value * 72 / 25.4;
    if (unit == "pc") return value * 12;
    return std::nullopt;
}

// Unlike in length_points, a bare number is a multiple of the font size: at 12 points, "1.5" and
// "150%" both give 18, while "20pt" stays 20.
std::optional<double> line_height_points(std::string_view text, double font_size) {
    std::string s(text);
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end != s.c_str() && std::isfinite(value) && value > 0) {
        std::string unit(end);
        if (unit.find_first_not_of(" \t") == std::string::npos) return value * font_size;
        if (unit == "%") return value * font_size / 100;
    }
    // Values with a unit end up here, and so do zero, negative and unreadable ones: "0" gives 0
    // points, "-1" gives nothing.
    return length_points(text, font_size);
}

// The match is exact and case-sensitive, so "Center" or an empty text falls back to left.
Align parse_align(std::string_view text) {
    if (text == "center") return Align::center;
    if (text == "right") return Align::right;
    if (text == "justify") return Align::justify;
    return Align::left;
}

} // namespace penwold::exporting
