#pragma once

#include "page_server/file_table.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>
#include <string_view>

namespace penwold::testing {

inline std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A small built-in table shaped like the interface build.
inline const page_server::BuiltFile sample_files[] = {
        {"assets/app.css", bytes_of("body{margin:0}")},
        {"assets/app.js", bytes_of("console.log(1)")},
        {"assets/chunk.mjs", bytes_of("export{}")},
        {"index.html", bytes_of("<!doctype html><title>Penwold</title>")},
};
inline const page_server::FileTable sample_table{std::span<const page_server::BuiltFile>(sample_files)};

inline const page_server::BuiltFile files_without_index[] = {
        {"assets/app.css", bytes_of("body{margin:0}")},
};
inline const page_server::FileTable table_without_index{std::span<const page_server::BuiltFile>(files_without_index)};

struct HttpAnswer {
    unsigned status{0};
    std::string content_type;
    std::string policy;
    std::string body;
};

inline HttpAnswer http_get(std::uint16_t port, const std::string& target) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return HttpAnswer{response.result_int(), std::string(response[http::field::content_type]),
                      std::string(response["Content-Security-Policy"]), response.body()};
}

// Whether to bind like the page server does (SO_REUSEADDR), which succeeds
// as long as nobody listens on the port, whatever connections linger.
enum class Reuse { No, Yes };

// Holds a port busy for as long as it lives.
struct OccupiedPort {
    explicit OccupiedPort(std::uint16_t wanted = 0, Reuse reuse = Reuse::No) : acceptor(io) {
        boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), wanted);
        acceptor.open(endpoint.protocol());
        if (reuse == Reuse::Yes) acceptor.set_option(boost::asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
    }
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    std::uint16_t port{0};
};

} // namespace penwold::testing
