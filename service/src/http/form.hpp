#pragma once

// Text forms that travel inside HTTP messages: percent-encoding,
// `application/x-www-form-urlencoded` bodies and query strings (kept as
// ordered name/value pairs, repeats included), the `Cookie` request header
// and the `Set-Cookie` response header.

#include "http/message.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penwold::http {

// Whether `+` stands for a space (form bodies and query strings) or for
// itself (path segments and other URI parts).
enum class PlusMeans { space, plus };

// Decodes `%XX` escapes. Nullopt for a malformed escape (`%` not followed by
// two hex digits) or an escape that decodes to NUL, so callers can refuse the
// input instead of guessing.
std::optional<std::string> percent_decode(std::string_view text, PlusMeans plus = PlusMeans::space);

// Escapes everything outside the unreserved set of RFC 3986
// (ALPHA / DIGIT / "-" / "." / "_" / "~") as `%XX` with upper-case hex.
std::string percent_encode(std::string_view text);

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Ordered name/value pairs of a form body or a query string.
class Form {
public:
    Form() = default;
    explicit Form(Pairs pairs) : pairs_(std::move(pairs)) {}

    const Pairs& pairs() const { return pairs_; }
    // The value of the first pair with this name.
    std::optional<std::string> get(std::string_view name) const;
    // The value of the first pair with this name, or "" when absent.
    std::string value(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    bool has(std::string_view name) const { return count(name) > 0; }
    void add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }

private:
    Pairs pairs_;
};

// The first name that appears more than once, in one pass.
std::optional<std::string> repeated_name(const Form& form);

// Parses `a=1&b=2`. Empty segments are skipped, a segment without `=` gets
// an empty value. Nullopt when any name or value has a malformed escape.
std::optional<Form> parse_form(std::string_view text);
// A query string is parsed exactly like a form body.
inline std::optional<Form> parse_query(std::string_view query) {
    return parse_form(query);
}
// The query of a request target (`/path?query`), parsed.
std::optional<Form> parse_target_query(std::string_view target);

// `a=1&b=2` with every name and value percent-encoded, in the given order.
std::string encode_form(const Pairs& pairs);

// The pairs of a `Cookie` header (`a=1; b=2`), in order. Values are taken
// as they stand (surrounding double quotes removed); malformed items are
// skipped rather than failing the whole header.
Pairs parse_cookie_header(std::string_view header);
// The first cookie of that name across every `Cookie` header of a request.
std::optional<std::string> find_cookie(const Request& request, std::string_view name);

enum class SameSite { strict, lax, none };

// A `Set-Cookie` header value. Name and value must already be cookie-safe
// (the tokens this service sets are Base64url); to_string() refuses others
// by throwing std::invalid_argument, since that is a programming error.
struct SetCookie {
    std::string name;
    std::string value;
    std::string path = "/";
    std::optional<std::chrono::seconds> max_age; // session cookie when empty
    bool http_only = true;
    bool secure = false;
    SameSite same_site = SameSite::lax;

    std::string to_string() const;
    // The same cookie, expired at once (Max-Age=0, empty value).
    SetCookie cleared() const;
};

// Appends a `Set-Cookie` header (a response may carry several).
void add_cookie(Response& response, const SetCookie& cookie);

} // namespace penwold::http
