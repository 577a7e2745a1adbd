#pragma once

// Checks every request passes before any handler sees it.
//
// DNS rebinding: a page on a hostile name that resolves to 127.0.0.1 can
// reach a loopback service, but its requests carry the hostile name in
// `Host`. So while bound to loopback, only the public origin's host and the
// loopback names of the port actually bound are accepted (421 otherwise).
// Behind a reverse proxy on another interface, the proxy owns `Host`.
//
// Cross-site writes: a state-changing request that carries a cookie is
// refused (403) when its `Origin` is not one of ours, or, without `Origin`,
// when the browser marks it `Sec-Fetch-Site: cross-site`.

#include "http/message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::http {

struct Origin {
    std::string scheme; // lower case
    std::string host;   // lower case; IPv6 literals keep their brackets
    std::uint16_t port = 0;
    std::string text() const; // scheme://host[:port], default port left out
};
// Parses "scheme://host[:port]" (a trailing "/" is allowed, nothing else).
std::optional<Origin> parse_origin(std::string_view text);

struct GuardPolicy {
    bool check_host = false;
    std::vector<std::string> hosts;   // accepted `Host` values, lower case
    std::vector<std::string> origins; // accepted `Origin` values
};

// `public_origin` is the configured origin; `bound_host` and `bound_port`
// what the listener actually bound.
GuardPolicy make_guard_policy(const Origin& public_origin, std::string_view bound_host, std::uint16_t bound_port);

bool is_loopback_address(std::string_view host);

// A refusal, or nothing when the request may go on.
std::optional<Response> guard_request(const GuardPolicy& policy, const Request& request);

} // namespace penwold::http
