/*
 * Decides whether a request may go on, by comparing its headers with lists prepared beforehand.
 * make_guard_policy fills the lists from the configured origin and the bound address, and
 * guard_request then only reads them. Both sides of a comparison must be in one spelling: hosts
 * are matched in lower case, and an Origin header goes through parse_origin and Origin::text()
 * before it is looked up.
 */
#include "http/guard.hpp"

#include "base/strings.hpp"

#include "http/error_reply.hpp"
#include "http/json_reply.hpp"
#include "http/strings.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>

namespace penwold::http {

namespace {

using base::lower;

std::uint16_t default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    // Not a usable port: parse_origin accepts only the two schemes above.
    return 0;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_safe_method(Verb verb) {
    return verb == Verb::get || verb == Verb::head || verb == Verb::options;
}

} // namespace

std::string Origin::text() const {
    std::string out = scheme + "://" + host;
    if (port != default_port(scheme)) out += ":" + std::to_string(port);
    return out;
}

std::optional<Origin> parse_origin(std::string_view text) {
    auto sep = text.find("://");
    // This also refuses the literal "null" that browsers send as Origin for an opaque origin.
    if (sep == std::string_view::npos) return std::nullopt;
    Origin o;
    o.scheme = lower(text.substr(0, sep));
    if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
    std::string_view rest = text.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty() || rest.find_first_of("/?#@ \\") != std::string_view::npos) return std::nullopt;
    std::string_view host = rest;
    std::string_view port;
    bool has_port = false;
    // An IPv6 literal has colons of its own, so its port is looked for only after the closing
    // bracket: [::1]:8080 splits into [::1] and 8080.
    if (rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, close + 1);
        auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            has_port = true;
        }
    } else {
        auto colon = rest.find(':');
        if (colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            has_port = true;
        }
    }
    if (host.empty()) return std::nullopt;
    o.host = lower(host);
    o.port = default_port(o.scheme);
    if (has_port) {
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // At most five digits get here, so stoul can neither throw nor overflow; 65536 to 99999
        // are refused by the range test.
        unsigned long value = std::stoul(std::string(port));
        if (value == 0 || value > 65535) return std::nullopt;
        o.port = static_cast<std::uint16_t>(value);
    }
    return o;
}

bool is_loopback_address(std::string_view host) {
    std::string h(host);
    // make_address() takes IPv6 without brackets, so [::1] is looked up as ::1.
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "localhost") return true;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(h, ec);
    return !ec && address.is_loopback();
}

GuardPolicy make_guard_policy(const Origin& public_origin, std::string_view bound_host, std::uint16_t bound_port) {
    GuardPolicy policy;
    policy.check_host = is_loopback_address(bound_host);

    const std::string port = std::to_string(public_origin.port);
    policy.hosts.push_back(public_origin.host + ":" + port);
    // Clients leave a default port out of Host, so for https on 443 both "example.com:443" and
    // "example.com" are listed.
    if (public_origin.port == default_port(public_origin.scheme)) policy.hosts.push_back(public_origin.host);
    policy.origins.push_back(public_origin.text());

    // The loopback names of the port actually bound: the desktop host and
    // local tools address the service by these.
    const std::string bound = std::to_string(bound_port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        std::string host = std::string(name) + ":" + bound;
        // The public origin may itself be one of these names on the bound port; it is then not
        // listed twice.
        if (!contains(policy.hosts, host)) policy.hosts.push_back(host);
        std::string origin = "http://" + host;
        if (!contains(policy.origins, origin)) policy.origins.push_back(origin);
    }
    return policy;
}

std::optional<Response> guard_request(const GuardPolicy& policy, const Request& request) {
    if (policy.check_host) {
        auto host = request.find(beast_http::field::host);
        // A missing Host is refused like an unknown one. The header is lowered because the list is
        // in lower case and host names ignore case.
        if (host == request.end() || !contains(policy.hosts, lower(to_std(host->value()))))
            return text_reply(status_of(base::ErrorKind::misdirected),
                              "This service does not answer for that host name.\n");
    }
    // Only a request that can change state and carries a cookie is checked for its source; others
    // go on from here.
    if (!is_safe_method(request.method()) && request.find(beast_http::field::cookie) != request.end()) {
        auto origin = request.find(beast_http::field::origin);
        if (origin != request.end()) {
            auto parsed = parse_origin(to_std(origin->value()));
            if (!parsed || !contains(policy.origins, parsed->text()))
                return error_reply(base::Error(base::ErrorKind::forbidden, "cross-origin request refused"));
        } else {
            // Consulted only when Origin is absent; a present Origin has already decided the
            // matter.
            auto site = request.find("Sec-Fetch-Site");
            if (site != request.end() && lower(to_std(site->value())) == "cross-site")
                return error_reply(base::Error(base::ErrorKind::forbidden, "cross-origin request refused"));
        }
    }
    return std::nullopt;
}

} // namespace penwold::http
