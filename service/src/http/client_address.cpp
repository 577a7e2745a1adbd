#include "http/client_address.hpp"

#include "base/strings.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace penwold::http {

std::string canonical_ip(std::string_view text) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return {};
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::string client_address(const Request& request, const Peer& peer, const std::vector<std::string>& trusted_proxies) {
    const auto trusted = [&](const std::string& address) {
        return !address.empty() &&
               std::find(trusted_proxies.begin(), trusted_proxies.end(), address) != trusted_proxies.end();
    };
    std::string nearest = canonical_ip(peer.address);
    if (nearest.empty()) return peer.address;
    if (!trusted(nearest)) return nearest;
    // Every proxy appends the address it saw; read from the right, past our
    // own proxies, to the first hop none of them vouches for.
    std::vector<std::string> hops;
    auto range = request.equal_range("X-Forwarded-For");
    for (auto it = range.first; it != range.second; ++it) {
        std::string value(it->value());
        std::size_t start = 0;
        while (start <= value.size()) {
            auto comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            hops.push_back(base::trim(value.substr(start, comma - start)));
            start = comma + 1;
        }
    }
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        std::string hop = canonical_ip(*it);
        // A hop that is not an address cannot be told apart from its
        // neighbours: the proxy that passed it on stands for it.
        if (hop.empty()) return nearest;
        if (!trusted(hop)) return hop;
        nearest = hop;
    }
    return nearest;
}

} // namespace penwold::http
