#include "commands/http_scope.h"

#include <algorithm>

namespace penwold::commands {

HttpScope HttpScope::from_settings(const app::Settings& settings)
{
    std::vector<OriginPattern> patterns;
    for (const auto& origin : { settings.service_origin, settings.staging_service_origin, std::string("http://localhost:*"),
             std::string("http://127.0.0.1:*"), settings.identity_origin, settings.identity_dev_origin }) {
        // Settings are validated when loaded; a bad one simply allows nothing.
        if (auto pattern = OriginPattern::parse(origin); !pattern.is_error())
            patterns.push_back(pattern.release_value());
    }
    return HttpScope(std::move(patterns));
}

ErrorOr<Url> HttpScope::check(std::string_view text) const
{
    auto url = parse_url(text);
    if (url.is_error())
        return Error("the HTTP client refuses \"" + std::string(text) + "\": " + url.error().message());
    if (url->scheme != "http" && url->scheme != "https")
        return Error("the HTTP client refuses \"" + std::string(text) + "\": only http and https URLs are allowed");
    bool allowed = std::any_of(patterns_.begin(), patterns_.end(), [&](const OriginPattern& pattern) { return pattern.matches(*url); });
    if (!allowed)
        return Error("the HTTP client refuses \"" + std::string(text) + "\": the URL is not on the allowed list");
    return url;
}

ErrorOr<Url> check_openable_url(std::string_view text)
{
    auto url = parse_url(text);
    if (url.is_error())
        return Error("cannot open \"" + std::string(text) + "\": " + url.error().message());
    if (url->scheme != "http" && url->scheme != "https")
        return Error("cannot open \"" + std::string(text) + "\": only http and https URLs can be opened");
    return url;
}

} // namespace penwold::commands
