/*
 * Reduces a project's publishing details to a JSON object that holds only known fields which pass
 * their checks. Stored text and edits both end in normalise_publishing, which builds a fresh
 * object instead of editing its input, so unknown keys fall away. A value that fails a check there
 * is dropped silently, while an edit of the wrong JSON type is refused with an error before that
 * step. No details are kept between calls.
 */
#include "export/publishing.hpp"

#include "base/error.hpp"
#include "base/utf8.hpp"

#include <cmath>
#include <regex>

namespace penwold::exporting {

namespace {

using Json = nlohmann::json;

bool white(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Trimmed and cut to `limit` characters.
std::u32string trimmed(const std::string& text, std::size_t limit) {
    // Works on code points, not bytes, so the cut cannot split a UTF-8 sequence. Trimming comes
    // first, so leading blanks do not use up the limit.
    std::u32string cps = base::decode_utf8(text);
    std::size_t start = 0, end = cps.size();
    while (start < end && white(cps[start])) ++start;
    while (end > start && white(cps[end - 1])) --end;
    cps = cps.substr(start, end - start);
    if (cps.size() > limit) cps.resize(limit);
    return cps;
}

// A value that is missing, not text or blank adds no key to `out`, so an absent key is the one
// sign of "no value".
void keep_text(const Json& in, Json& out, const char* name, std::size_t limit) {
    const auto it = in.find(name);
    if (it == in.end() || !it->is_string()) return;
    const auto value = trimmed(it->get<std::string>(), limit);
    if (!value.empty()) out[name] = base::encode_utf8(value);
}

} // namespace

std::string normalise_isbn(std::string_view isbn) {
    std::u32string out;
    for (char32_t c : base::decode_utf8(isbn)) {
        const bool dash = (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0x00AD;
        const bool apostrophe = c == 0x2018 || c == 0x2019 || c == 0x02BC || c == '\'' || c == '`' || c == 0x00B4;
        out += dash || apostrophe ? U'-' : c;
    }
    return base::encode_utf8(out);
}

Json normalise_publishing(const Json& in) {
    Json out = Json::object();
    if (!in.is_object()) return out;
    keep_text(in, out, "title", 200);
    keep_text(in, out, "author", 200);
    if (const auto it = in.find("isbn"); it != in.end() && it->is_string()) {
        // Dashes are unified before the match because the pattern accepts only the ASCII hyphen.
        // One leading digit or X plus 8 to 20 more characters gives a length of 9 to 21.
        const std::string isbn = normalise_isbn(base::encode_utf8(trimmed(it->get<std::string>(), 24)));
        static const std::regex shape(R"(^[0-9Xx][0-9Xx\s-]{8,20}$)");
        if (std::regex_match(isbn, shape)) out["isbn"] = isbn;
    }
    keep_text(in, out, "publisher", 160);
    if (const auto it = in.find("publicationDate"); it != in.end() && it->is_string()) {
        // The cut to 10 characters lets a timestamp through as its date: "2024-05-01T09:30"
        // becomes "2024-05-01". A year alone, or a year and month, also matches.
        const std::string date = base::encode_utf8(trimmed(it->get<std::string>(), 10));
        static const std::regex shape(R"(^\d{4}(-\d{2}(-\d{2})?)?$)");
        if (std::regex_match(date, shape)) out["publicationDate"] = date;
    }
    keep_text(in, out, "seriesName", 160);
    if (const auto it = in.find("seriesIndex"); it != in.end() && it->is_number()) {
        const double value = it->get<double>();
        if (std::isfinite(value)) {
            // Rounded as JavaScript's Math.round does (halves up).
            const double rounded = std::floor(value + 0.5);
            // The range applies to the rounded value: 0.5 becomes 1 and is kept, 999.5 becomes
            // 1000 and is dropped.
            if (rounded >= 1 && rounded <= 999) out["seriesIndex"] = static_cast<int>(rounded);
        }
    }
    keep_text(in, out, "description", 2000);
    return out;
}

Json read_publishing(std::string_view publishing_json) {
    // The `false` makes a parse failure return a discarded value instead of throwing.
    const Json parsed = Json::parse(publishing_json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
    return normalise_publishing(parsed);
}

Json merge_publishing(const Json& stored, const Json& changes) {
    if (!changes.is_object()) throw base::Error(base::ErrorKind::bad_input, "the body must be a JSON object");
    Json merged = stored.is_object() ? stored : Json::object();
    static const char* const kText[] = {"title",           "author",     "isbn",       "publisher",
                                        "publicationDate", "seriesName", "description"};
    for (const char* name : kText) {
        const auto it = changes.find(name);
        if (it == changes.end()) continue;
        if (it->is_null() || (it->is_string() && it->get<std::string>().empty()))
            merged.erase(name);
        else if (it->is_string())
            merged[name] = *it;
        else
            throw base::Error(base::ErrorKind::bad_input, "must be text").at(name);
    }
    if (const auto it = changes.find("seriesIndex"); it != changes.end()) {
        if (it->is_null() || (it->is_string() && it->get<std::string>().empty()))
            merged.erase("seriesIndex");
        else if (it->is_number())
            merged["seriesIndex"] = *it;
        else
            throw base::Error(base::ErrorKind::bad_input, "must be a number").at("seriesIndex");
    }
    // A value of the right type can still fail here: a new isbn of "abc" replaces the stored one
    // in `merged` and is then dropped, leaving no isbn.
    return normalise_publishing(merged);
}

} // namespace penwold::exporting
