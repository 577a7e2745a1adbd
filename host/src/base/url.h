#pragma once

// A parsed absolute URL. Parsing goes through libcurl's URL parser so that the
// host decides about a URL the same way the HTTP client that fetches it does.

#include "base/error_or.h"

#include <optional>
#include <string>
#include <string_view>

namespace penwold {

struct Url {
    std::string scheme;      // lower case
    std::string host;        // lower case, IPv6 without brackets
    std::optional<int> port; // only when written in the URL
    std::string path;        // at least "/"
    std::string query;       // without '?'
    std::string text;        // the normalised URL

    // The port in use: the written one, else the scheme's default.
    int effective_port() const;
    // scheme://host[:port] as written (default ports left out).
    std::string origin() const;
};

ErrorOr<Url> parse_url(std::string_view text);

// An origin pattern such as "http://127.0.0.1:*" or "https://id.example.com".
// A port of "*" matches any port, including none.
struct OriginPattern {
    std::string scheme;
    std::string host;
    std::optional<int> port; // nullopt = any port
    bool any_port{false};

    static ErrorOr<OriginPattern> parse(std::string_view text);
    bool matches(const Url& url) const;
};

} // namespace penwold
