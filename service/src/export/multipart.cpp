/*
 * Splits a multipart/form-data body, held whole in memory, into its parts. The caller first takes
 * the boundary from the content type, then passes it with the body to the parser, which walks from
 * delimiter to delimiter and copies out each part. Both steps read header parameters through the
 * same helper. A break in the framing gives nullopt for the whole body, so the caller gets no
 * partial list.
 */
#include "export/multipart.hpp"

#include "base/strings.hpp"

namespace penwold::exporting {

namespace {

// The value of `name=` in a header's parameters (quoted or not).
std::optional<std::string> parameter(std::string_view header, std::string_view name) {
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t semi = header.find(';', at);
        // A quoted value may hold a semicolon.
        std::string_view part = header.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at);
        const auto eq = part.find('=');
        if (eq != std::string_view::npos) {
            // Keys are lowered before the comparison, so `name` has to be passed in lower case.
            const std::string key = base::lower(base::trim(part.substr(0, eq)));
            std::string_view value = base::trim_view(part.substr(eq + 1));
            if (!value.empty() && value.front() == '"') {
                // The offset is turned from one in `part` into one in `header`, so the scan can
                // run past a semicolon that cut `part` short, as in `name="a;b"`.
                const std::size_t start = at + (value.data() - part.data()) + 1;
                std::string out;
                std::size_t i = start;
                for (; i < header.size() && header[i] != '"'; ++i) {
                    // A backslash makes the next character literal, so an escaped quote does not
                    // end the value.
                    if (header[i] == '\\' && i + 1 < header.size()) ++i;
                    out += header[i];
                }
                if (key == name) return out;
                // The search restarts at the closing quote. With no closing quote it finds nothing
                // and the loop ends.
                semi = header.find(';', i);
            } else if (key == name) {
                return std::string(value);
            }
        }
        if (semi == std::string_view::npos) break;
        at = semi + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    const auto semi = content_type.find(';');
    if (base::lower(base::trim(content_type.substr(0, semi))) != "multipart/form-data") return std::nullopt;
    if (semi == std::string_view::npos) return std::nullopt;
    auto boundary = parameter(content_type.substr(semi + 1), "boundary");
    // An empty boundary would leave a delimiter of two bare hyphens, which ordinary content could
    // match.
    if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
    return boundary;
}

std::optional<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    std::vector<FormPart> parts;
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    at += delimiter.size();
    while (true) {
        // The two characters after a delimiter decide: hyphens end the form and a line break opens
        // a part.
        if (body.substr(at, 2) == "--") return parts; // the closing delimiter
        if (body.substr(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const auto headers_end = body.find("\r\n\r\n", at);
        if (headers_end == std::string_view::npos) return std::nullopt;
        FormPart part;
        std::string_view headers = body.substr(at, headers_end - at);
        bool disposition = false;
        while (!headers.empty()) {
            const auto end = headers.find("\r\n");
            const std::string_view line = headers.substr(0, end);
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                const std::string name = base::lower(base::trim(line.substr(0, colon)));
                const std::string_view value = base::trim_view(line.substr(colon + 1));
                if (name == "content-disposition") {
                    const auto semi = value.find(';');
                    if (base::lower(base::trim(value.substr(0, semi))) != "form-data" || semi == std::string_view::npos)
                        return std::nullopt;
                    const auto params = value.substr(semi + 1);
                    auto field = parameter(params, "name");
                    if (!field) return std::nullopt;
                    part.name = *field;
                    part.filename = parameter(params, "filename");
                    disposition = true;
                } else if (name == "content-type") {
                    part.content_type = base::lower(base::trim(value));
                }
            }
            if (end == std::string_view::npos) break;
            // The last header line has no line break of its own, so the loop leaves before this
            // step.
            headers.remove_prefix(end + 2);
        }
        if (!disposition) return std::nullopt;
        const std::size_t content = headers_end + 4;
        // The line break before a delimiter belongs to the delimiter: `abc\r\n--X` gives the body
        // `abc`.
        const auto next = body.find("\r\n" + delimiter, content);
        if (next == std::string_view::npos) return std::nullopt;
        part.body = std::string(body.substr(content, next - content));
        parts.push_back(std::move(part));
        at = next + 2 + delimiter.size();
    }
}

} // namespace penwold::exporting
