/*
 * Decides whether a redirect URI is acceptable for a client by comparing text, without parsing or
 * normalizing the URI, so any other spelling of the same address is refused.
 */
#include "auth/redirect.hpp"

namespace penwold::auth {

namespace {

bool loopback_callback(std::string_view uri) {
    constexpr std::string_view prefix = "http://127.0.0.1:";
    constexpr std::string_view suffix = "/callback";
    // Prefix and suffix take 17 and 9 characters, so at least 27 are needed. This also keeps the
    // port length below from wrapping around.
    if (uri.size() <= prefix.size() + suffix.size()) return false;
    if (uri.substr(0, prefix.size()) != prefix) return false;
    if (uri.substr(uri.size() - suffix.size()) != suffix) return false;
    std::string_view port = uri.substr(prefix.size(), uri.size() - prefix.size() - suffix.size());
    // Five digits give at most 99999, which cannot overflow value.
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

} // namespace

bool redirect_uri_allowed(const ClientConfig& client, std::string_view public_origin, std::string_view uri) {
    switch (client.kind) {
    case ClientKind::desktop_loopback:
        return loopback_callback(uri);
    case ClientKind::web:
        // The 9 is the length of "/callback".
        return uri.size() == public_origin.size() + 9 && uri.substr(0, public_origin.size()) == public_origin &&
               uri.substr(public_origin.size()) == "/callback";
    }
    return false;
}

} // namespace penwold::auth
