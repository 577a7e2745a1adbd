#pragma once

// Which redirect URIs a client may name.

#include "auth/config.hpp"

#include <string_view>

namespace penwold::auth {

// Desktop (loopback) clients: exactly `http://127.0.0.1:PORT/callback`, any
// port from 1 to 65535 given explicitly (RFC 8252, section 7.3). Refused:
// `localhost` (it may resolve elsewhere), other hosts, IPv6, userinfo, other
// schemes or paths, a query, a fragment, anything escaped.
// Web clients: exactly `{public origin}/callback`.
bool redirect_uri_allowed(const ClientConfig& client, std::string_view public_origin, std::string_view uri);

} // namespace penwold::auth
