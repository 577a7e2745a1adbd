/*
 * Reads file-upload forms in two steps: multipart_boundary takes the separator out of the
 * Content-Type value, and parse_multipart cuts the body apart with it. Both lean on parameter,
 * which reads the `; key=value` tail of a header, once for the boundary and again for each part's
 * name and filename. The body is walked once, front to back, with `at` resting just past a
 * delimiter at the top of each round. Structural errors give up the whole result, while unknown
 * header lines are skipped.
 */
#include "http/multipart.hpp"

#include <algorithm>
#include <cctype>

namespace penwold::http {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Taken as unsigned char because std::tolower is undefined for negative values, which bytes
    // from 0x80 up become where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of `key` among the `; key=value` parameters after the first
// `;` (quoted values may hold `;` and backslash escapes).
std::optional<std::string> parameter(std::string_view header, std::string_view key) {
    // `key` must be given in lower case, since only the header's names are folded. The first match
    // wins over later duplicates.
    std::size_t i = header.find(';');
    while (i != std::string_view::npos && i < header.size()) {
        ++i; // past the `;`
        std::size_t eq = header.find('=', i);
        std::size_t semi = header.find(';', i);
        if (eq == std::string_view::npos) return std::nullopt;
        // A parameter without `=` is stepped over: in `form-data; x; name=a` the `;` after `x`
        // comes before the `=`, so the scan resumes there.
        if (semi != std::string_view::npos && semi < eq) {
            i = semi;
            continue;
        }
        std::string name = lower(trim(header.substr(i, eq - i)));
        std::size_t j = eq + 1;
        while (j < header.size() && (header[j] == ' ' || header[j] == '\t')) ++j;
        std::string value;
        if (j < header.size() && header[j] == '"') {
            for (++j; j < header.size() && header[j] != '"'; ++j) {
                if (header[j] == '\\' && j + 1 < header.size()) ++j;
                value += header[j];
            }
            // The search starts at the closing quote, so a `;` inside the value is not taken for a
            // separator. With no closing quote, j is at the end and the loop stops after this
            // value.
            i = header.find(';', j);
        } else {
            std::size_t stop = header.find(';', j);
            value = std::string(
                    trim(header.substr(j, stop == std::string_view::npos ? std::string_view::npos : stop - j)));
            i = stop;
        }
        if (name == key) return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    std::string_view type = trim(content_type.substr(0, content_type.find(';')));
    if (lower(type) != "multipart/form-data") return std::nullopt;
    auto boundary = parameter(content_type, "boundary");
    // An empty boundary would leave a bare `--` as the delimiter, which ordinary content can
    // contain.
    if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    std::vector<FormPart> parts;
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    at += delimiter.size();
    // The line break before a delimiter belongs to the delimiter, not to the content. The first
    // one is searched without it because it may open the body.
    const std::string next_delimiter = "\r\n" + delimiter;
    for (;;) {
        if (body.substr(at, 2) == "--") return parts; // the closing boundary
        if (body.substr(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const std::size_t headers_end = body.find("\r\n\r\n", at);
        if (headers_end == std::string_view::npos) return std::nullopt;
        FormPart part;
        bool named = false;
        std::string_view headers = body.substr(at, headers_end - at);
        while (!headers.empty()) {
            std::size_t eol = headers.find("\r\n");
            std::string_view line = headers.substr(0, eol);
            // The last header line has no line break of its own, as headers_end cuts before it;
            // emptying the view ends the loop.
            headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string field = lower(trim(line.substr(0, colon)));
            std::string_view value = trim(line.substr(colon + 1));
            if (field == "content-disposition") {
                if (auto name = parameter(value, "name")) {
                    part.name = *name;
                    named = true;
                }
                part.filename = parameter(value, "filename");
            } else if (field == "content-type") {
                part.content_type = std::string(value);
            }
        }
        const std::size_t content = headers_end + 4;
        // With boundary `b`, content `hi` followed by `\r\n--b` gives a two-byte body; an empty
        // part has end equal to content.
        const std::size_t end = body.find(next_delimiter, content);
        if (end == std::string_view::npos) return std::nullopt;
        part.body = body.substr(content, end - content);
        // A part without a name is dropped, yet its end must still be found to reach the next one.
        if (named) parts.push_back(std::move(part));
        at = end + next_delimiter.size();
    }
}

} // namespace penwold::http
