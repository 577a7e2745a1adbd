/*
 * Translates between HTTP's text and name/value pairs, in both directions. Reading splits at the
 * separators first and decodes the pieces afterwards, so an escaped separator stays data; writing
 * escapes names and values before joining them. Form parsing is strict, as one malformed escape
 * fails the whole text, while cookie parsing drops a bad item and keeps the rest. A Set-Cookie
 * value is built only after its name, value and path have been checked, so none of them can add an
 * attribute or a header line.
 */
#include "http/form.hpp"

#include "base/error.hpp"
#include "base/strings.hpp"

#include <stdexcept>
#include <unordered_set>

namespace penwold::http {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// HTTP's optional white space around cookie pairs.
std::string_view trim(std::string_view text) {
    return base::trim_view(text, " \t");
}

// Cookie names are RFC 6265 tokens; values are cookie-octets.
bool is_token_char(unsigned char c) {
    // Leaves out controls, space, DEL and the bytes of non-ASCII text; the switch then takes out
    // the separators.
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
        return false;
    default:
        return true;
    }
}

bool is_cookie_octet(unsigned char c) {
    // The gaps between the ranges are the double quote (0x22), comma (0x2c), semicolon (0x3b) and
    // backslash (0x5c).
    return c == 0x21 || (c >= 0x23 && c <= 0x2b) || (c >= 0x2d && c <= 0x3a) || (c >= 0x3c && c <= 0x5b) ||
           (c >= 0x5d && c <= 0x7e);
}

bool is_path_char(unsigned char c) {
    // A semicolon would end the Path attribute and start another one.
    return c >= 0x20 && c < 0x7f && c != ';';
}

} // namespace

std::optional<std::string> percent_decode(std::string_view text, PlusMeans plus) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it,
            // while "%41" goes on.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // For %2F this is 2 * 16 + 15 = 47, the slash.
            char decoded = static_cast<char>(hi * 16 + lo);
            if (decoded == '\0') return std::nullopt;
            out.push_back(decoded);
            i += 2;
        } else if (c == '+' && plus == PlusMeans::space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up: 0xC3 becomes %C3.
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

std::optional<std::string> Form::get(std::string_view name) const {
    for (const auto& [n, v] : pairs_)
        if (n == name) return v;
    return std::nullopt;
}

std::string Form::value(std::string_view name) const {
    return get(name).value_or(std::string());
}

std::optional<std::string> repeated_name(const Form& form) {
    // The views point into the form's own strings, which do not change while the set lives. For
    // the names a, b, b, a the answer is b, whose repeat is met first.
    std::unordered_set<std::string_view> seen;
    seen.reserve(form.pairs().size());
    for (const auto& pair : form.pairs())
        if (!seen.insert(pair.first).second) return pair.first;
    return std::nullopt;
}

std::size_t Form::count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& pair : pairs_)
        if (pair.first == name) ++n;
    return n;
}

std::optional<Form> parse_form(std::string_view text) {
    Form form;
    while (!text.empty()) {
        auto amp = text.find('&');
        std::string_view segment = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (segment.empty()) continue;
        auto eq = segment.find('=');
        // Without `=`, eq is npos and the whole segment is the name. Only the first `=` splits, so
        // "a=b=c" has the value "b=c".
        auto name = percent_decode(segment.substr(0, eq));
        auto value = eq == std::string_view::npos ? std::optional<std::string>(std::string())
                                                  : percent_decode(segment.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        form.add(std::move(*name), std::move(*value));
    }
    return form;
}

std::optional<Form> parse_target_query(std::string_view target) {
    auto q = target.find('?');
    // A target without a query is an empty form; nullopt is left to mean a malformed escape.
    if (q == std::string_view::npos) return Form();
    auto query = target.substr(q + 1);
    auto hash = query.find('#');
    if (hash != std::string_view::npos) query = query.substr(0, hash);
    return parse_form(query);
}

std::string encode_form(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // A pair writes at least its `=`, so out is non-empty from the second pair on, even after
        // an empty name.
        if (!out.empty()) out.push_back('&');
        out += percent_encode(name);
        out.push_back('=');
        out += percent_encode(value);
    }
    return out;
}

Pairs parse_cookie_header(std::string_view header) {
    Pairs pairs;
    while (!header.empty()) {
        auto semi = header.find(';');
        std::string_view item = trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        auto eq = item.find('=');
        // Skips items with no `=` or nothing before it: `a=1; b; =c; d=2` gives a and d.
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string_view name = trim(item.substr(0, eq));
        std::string_view value = trim(item.substr(eq + 1));
        // The size test keeps a single lone quote from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        bool ok = !name.empty();
        for (unsigned char c : name) ok = ok && is_token_char(c);
        if (!ok) continue;
        pairs.emplace_back(std::string(name), std::string(value));
    }
    return pairs;
}

std::optional<std::string> find_cookie(const Request& request, std::string_view name) {
    auto range = request.equal_range(beast_http::field::cookie);
    for (auto it = range.first; it != range.second; ++it) {
        auto value = it->value();
        for (auto& [n, v] : parse_cookie_header(std::string_view(value.data(), value.size())))
            if (n == name) return v;
    }
    return std::nullopt;
}

std::string SetCookie::to_string() const {
    if (name.empty()) throw base::Error(base::ErrorKind::internal, "cookie without a name");
    for (unsigned char c : name)
        if (!is_token_char(c)) throw base::Error(base::ErrorKind::internal, "cookie name is not a token: " + name);
    for (unsigned char c : value)
        if (!is_cookie_octet(c))
            throw base::Error(base::ErrorKind::internal, "cookie value has a character cookies cannot carry");
    for (unsigned char c : path)
        if (!is_path_char(c))
            throw base::Error(base::ErrorKind::internal, "cookie path has a character cookies cannot carry");
    std::string out = name + "=" + value;
    if (!path.empty()) out += "; Path=" + path;
    // A negative age is written as 0, which expires the cookie at once.
    if (max_age) out += "; Max-Age=" + std::to_string(max_age->count() < 0 ? 0 : max_age->count());
    // Browsers refuse SameSite=None without Secure, so it is added here even when the flag is off.
    if (secure || same_site == SameSite::none) out += "; Secure";
    if (http_only) out += "; HttpOnly";
    switch (same_site) {
    case SameSite::strict:
        out += "; SameSite=Strict";
        break;
    case SameSite::lax:
        out += "; SameSite=Lax";
        break;
    case SameSite::none:
        out += "; SameSite=None";
        break;
    }
    return out;
}

SetCookie SetCookie::cleared() const {
    // Name and path must stay the same, because a browser replaces a stored cookie only when they
    // match.
    SetCookie copy = *this;
    copy.value.clear();
    copy.max_age = std::chrono::seconds(0);
    return copy;
}

void add_cookie(Response& response, const SetCookie& cookie) {
    // insert() adds a further header line; set() would drop the cookies added before.
    response.insert(beast_http::field::set_cookie, cookie.to_string());
}

} // namespace penwold::http
