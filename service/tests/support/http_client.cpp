#include "http_client.hpp"

#include "http/form.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

#include <cctype>

namespace penwold::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

// The lookup is exact, so the name must be given in lower case. For a header that may be repeated,
// such as Set-Cookie, use headers_named, which returns all its values.
std::optional<std::string> HttpReply::header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> HttpReply::headers_named(const std::string& name) const {
    std::vector<std::string> out;
    auto [from, to] = headers.equal_range(name);
    for (auto it = from; it != to; ++it) out.push_back(it->second);
    return out;
}

nlohmann::json HttpReply::json() const {
    return nlohmann::json::parse(body);
}

HttpReply send_request(std::uint16_t port, const HttpRequest& request) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});

    // 11 is how Beast writes HTTP/1.1.
    bhttp::request<bhttp::string_body> req{request.verb, request.target, 11};
    bool has_host = false;
    for (const auto& [name, value] : request.headers) {
        std::string lower = name;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == "host") has_host = true;
        // insert keeps earlier fields of the same name, so a test can send a header twice; set
        // would replace them.
        req.insert(name, value);
    }
    if (!has_host) req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    // Comes after the caller's headers and replaces any Connection among them, as the socket is
    // not reused.
    req.set(bhttp::field::connection, "close");
    req.body() = request.body;
    // prepare_payload sets Content-Length. A POST, PUT or PATCH with an empty body thus still
    // announces length 0, while a GET without a body announces nothing.
    if (!request.body.empty() || request.verb == Verb::post || request.verb == Verb::put || request.verb == Verb::patch)
        req.prepare_payload();
    bhttp::write(socket, req);

    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    // Raises Beast's default limit for response bodies to 64 MiB, so that large replies can be
    // read.
    parser.body_limit(64 * 1024 * 1024);
    // A reply to HEAD may carry a Content-Length with no body after it. Without skip, the read
    // would wait for bytes that never come.
    if (request.verb == Verb::head) parser.skip(true);
    bhttp::read(socket, buffer, parser);
    auto res = parser.release();

    HttpReply reply;
    reply.status = static_cast<int>(res.result_int());
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        reply.headers.emplace(name, std::string(field.value()));
    }
    reply.body = std::move(res.body());
    // The reply is already complete, so an error from a peer that closed first does not matter.
    beast::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    return reply;
}

HttpReply http_get(std::uint16_t port, const std::string& target, const std::string& bearer) {
    HttpRequest r;
    r.target = target;
    // An empty token means no Authorization header at all, not an empty one.
    if (!bearer.empty()) r.headers.emplace_back("Authorization", "Bearer " + bearer);
    return send_request(port, r);
}

HttpReply http_post_json(std::uint16_t port, const std::string& target, const nlohmann::json& body,
                         const std::string& bearer) {
    HttpRequest r;
    r.verb = Verb::post;
    r.target = target;
    r.body = body.dump();
    r.headers.emplace_back("Content-Type", "application/json");
    if (!bearer.empty()) r.headers.emplace_back("Authorization", "Bearer " + bearer);
    return send_request(port, r);
}

HttpReply http_post_form(std::uint16_t port, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
    HttpRequest r;
    r.verb = Verb::post;
    r.target = target;
    r.body = http::encode_form(fields);
    r.headers = headers;
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return send_request(port, r);
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ec;
    // A write error does not end the exchange: the service may answer and close before it has
    // taken all the bytes, and that answer is still worth reading.
    asio::write(socket, asio::buffer(bytes), ec);
    std::string out;
    char buffer[4096];
    while (true) {
        std::size_t n = socket.read_some(asio::buffer(buffer), ec);
        // Appended before ec is checked; end of file arrives as an error and is the normal way out
        // of the loop.
        out.append(buffer, n);
        if (ec) break;
    }
    return out;
}

} // namespace penwold::testing
