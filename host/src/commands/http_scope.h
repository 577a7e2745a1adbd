#pragma once

// The URLs the page's HTTP client may reach: the service and its staging
// origin, the identity provider's two origins (each followed by "/*"), and
// any port on localhost and 127.0.0.1 over plain http.

#include "app/settings.h"
#include "base/error_or.h"
#include "base/url.h"

#include <string_view>
#include <vector>

namespace penwold::commands {

class HttpScope {
public:
    static HttpScope from_settings(const app::Settings&);
    explicit HttpScope(std::vector<OriginPattern> patterns) : patterns_(std::move(patterns)) {}

    // The parsed URL, or an error saying why the client refuses it.
    ErrorOr<Url> check(std::string_view url) const;

private:
    std::vector<OriginPattern> patterns_;
};

// open_url accepts any http or https URL and nothing else.
ErrorOr<Url> check_openable_url(std::string_view url);

} // namespace penwold::commands
