#pragma once

// The address of the client behind a request: the peer itself, or, when the
// peer is one of the trusted reverse proxies, the nearest address in
// X-Forwarded-For that is not one of them. The header of anyone else is
// ignored, so a client cannot choose its own address.

#include "http/message.hpp"

#include <string>
#include <vector>

namespace penwold::http {

std::string client_address(const Request& request, const Peer& peer, const std::vector<std::string>& trusted_proxies);

// The canonical text of an IP address ("::1", "192.0.2.1"); empty when the
// text is not one.
std::string canonical_ip(std::string_view text);

} // namespace penwold::http
