/*
 * Decides which URLs the page's HTTP client may fetch and which ones may be opened outside it.
 * Both checks look at the scheme in the raw text first, then parse the URL and test the parsed
 * scheme. HttpScope::check further requires one of its origin patterns to match, while
 * check_openable_url has no list. On success both return the parsed URL, so callers can use what
 * was checked.
 */
#include "commands/http_scope.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>

namespace penwold::commands {

namespace {

// The scheme as written ("FILE:" counts as "file"), or empty.
std::string scheme_of(std::string_view text) {
    // Without a colon, or with another character such as "/" before it, the text counts as having
    // no scheme. "localhost:8080/x" yields "localhost", which the callers then refuse as not a web
    // scheme.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        scheme += ascii_lower(c);
    }
    return scheme;
}

bool is_web_scheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

} // namespace

HttpScope HttpScope::from_settings(const app::Settings& settings) {
    std::vector<OriginPattern> patterns;
    // The literals are wrapped in std::string because a braced list in a range-for needs one
    // element type.
    for (const auto& origin :
         {settings.service_origin, settings.staging_service_origin, std::string("http://localhost:*"),
          std::string("http://127.0.0.1:*"), settings.identity_origin, settings.identity_dev_origin}) {
        // Settings are validated when loaded; a bad one simply allows nothing.
        if (auto pattern = OriginPattern::parse(origin); !pattern.is_error())
            patterns.push_back(pattern.release_value());
    }
    return HttpScope(std::move(patterns));
}

ErrorOr<Url> HttpScope::check(std::string_view text) const {
    if (auto scheme = scheme_of(text); !scheme.empty() && !is_web_scheme(scheme))
        return Error("the HTTP client refuses \"" + std::string(text) + "\": only http and https URLs are allowed");
    auto url = parse_url(text);
    if (url.is_error()) return Error("the HTTP client refuses \"" + std::string(text) + "\": " + url.error().message());
    // The early test lets an empty scheme through, so the scheme the parser settled on has to be
    // tested too.
    if (url->scheme != "http" && url->scheme != "https")
        return Error("the HTTP client refuses \"" + std::string(text) + "\": only http and https URLs are allowed");
    // An empty pattern list matches nothing, so every URL is then refused.
    bool allowed = std::any_of(patterns_.begin(), patterns_.end(),
                               [&](const OriginPattern& pattern) { return pattern.matches(*url); });
    if (!allowed)
        return Error("the HTTP client refuses \"" + std::string(text) + "\": the URL is not on the allowed list");
    return url;
}

ErrorOr<Url> check_openable_url(std::string_view text) {
    if (auto scheme = scheme_of(text); !scheme.empty() && !is_web_scheme(scheme))
        return Error("cannot open \"" + std::string(text) + "\": only http and https URLs can be opened");
    auto url = parse_url(text);
    if (url.is_error()) return Error("cannot open \"" + std::string(text) + "\": " + url.error().message());
    if (url->scheme != "http" && url->scheme != "https")
        return Error("cannot open \"" + std::string(text) + "\": only http and https URLs can be opened");
    return url;
}

} // namespace penwold::commands
