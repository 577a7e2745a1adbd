#pragma once

// A small blocking HTTP/1.1 client for tests (Boost.Beast), one connection
// per request.

#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace penwold::testing {

using Verb = boost::beast::http::verb;

struct HttpReply {
    int status = 0;
    std::multimap<std::string, std::string> headers; // names in lower case
    std::string body;

    std::optional<std::string> header(const std::string& lower_case_name) const;
    std::vector<std::string> headers_named(const std::string& lower_case_name) const;
    nlohmann::json json() const; // throws when the body is not JSON
};

struct HttpRequest {
    Verb verb = Verb::get;
    std::string target = "/";
    std::string body;
    // Sent as they stand. "Host" defaults to 127.0.0.1:PORT unless given.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Throws boost::system::system_error when the connection fails.
HttpReply send_request(std::uint16_t port, const HttpRequest& request);

// Conveniences.
HttpReply http_get(std::uint16_t port, const std::string& target, const std::string& bearer = "");
HttpReply http_post_json(std::uint16_t port, const std::string& target, const nlohmann::json& body,
                         const std::string& bearer = "");
// An application/x-www-form-urlencoded POST.
HttpReply http_post_form(std::uint16_t port, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::vector<std::pair<std::string, std::string>>& headers = {});

// Writes `bytes` as they stand on one connection and returns everything the
// service sends until it closes the connection (for keep-alive, malformed
// and oversized requests).
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

} // namespace penwold::testing
