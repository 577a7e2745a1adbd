// The page's HTTP client against a real local server.

#include "commands/http_client.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <thread>

using namespace penwold;
using namespace penwold::commands;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

using Handler = std::function<http::response<http::string_body>(const http::request<http::string_body>&)>;

// Answers each connection on its own thread with the handler's response.
class TestServer {
public:
    explicit TestServer(Handler handler)
        : handler_(std::move(handler)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }

    ~TestServer() {
        stopping_ = true;
        beast::error_code ec;
        // Wake the blocking accept with one last connection.
        asio::ip::tcp::socket poke(io_);
        poke.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
        thread_.join();
        for (auto& worker : workers_) worker.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stopping_) {
            asio::ip::tcp::socket socket(io_);
            beast::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            ++connections_;
            workers_.emplace_back([this, socket = std::move(socket)]() mutable {
                beast::error_code ec;
                beast::flat_buffer buffer;
                http::request<http::string_body> request;
                http::read(socket, buffer, request, ec);
                if (ec) return;
                auto response = handler_(request);
                response.keep_alive(false);
                response.prepare_payload();
                http::write(socket, response, ec);
                socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
            });
        }
    }

    Handler handler_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
};

http::response<http::string_body> reply(http::status status, std::string body,
                                        std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::response<http::string_body> response(status, 11);
    for (auto& [name, value] : headers) response.set(name, value);
    response.body() = std::move(body);
    return response;
}

app::Settings test_settings() {
    app::Settings settings;
    settings.service_origin = "https://api.penwold.example";
    settings.staging_service_origin = "https://staging.penwold.example:8443";
    settings.identity_origin = "https://id.penwold.example";
    settings.identity_dev_origin = "https://id-dev.penwold.example";
    return settings;
}

// Reads the whole body through the chunk + flag protocol.
std::string read_all(HttpClient& client, std::uint64_t body, int* reads = nullptr) {
    std::string text;
    for (;;) {
        auto chunk = client.read_body(body);
        EXPECT_FALSE(chunk.is_error()) << chunk.error().message();
        if (chunk.is_error()) return text;
        if (reads) ++*reads;
        EXPECT_FALSE(chunk->empty());
        auto flag = chunk->back();
        if (flag == 1) {
            EXPECT_EQ(chunk->size(), 1u); // the end carries no data
            return text;
        }
        EXPECT_EQ(flag, 0);
        text.append(chunk->begin(), chunk->end() - 1);
    }
}

} // namespace

TEST(HttpScope, AllowsTheSixPatternsOnly) {
    auto scope = HttpScope::from_settings(test_settings());
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
            {"https://api.penwold.example/api/v1/workspace?lean=1", true},
            {"https://api.penwold.example:443/x", true},
            {"https://staging.penwold.example:8443/api/v1/", true},
            {"https://id.penwold.example/oauth/token", true},
            {"https://id-dev.penwold.example/", true},
            {"http://localhost:5290/api/v1/me", true},
            {"http://127.0.0.1:1/", true},
            {"http://127.0.0.1/", true},
            {"http://api.penwold.example/", false},      // wrong scheme
            {"https://staging.penwold.example/", false}, // wrong port
            {"https://api.penwold.example.evil.example/", false},
            {"https://evil.example/?https://api.penwold.example/", false},
            {"https://api.penwold.example@evil.example/", false},
            {"https://localhost:5290/", false}, // localhost is http only
            {"http://127.0.0.2:5290/", false},
            {"http://[::1]:5290/", false},
            {"ftp://127.0.0.1/", false},
            {"file:///etc/passwd", false},
            {"not a url", false},
            {"", false},
    };
    for (const auto& test : cases) EXPECT_EQ(!scope.check(test.url).is_error(), test.allowed) << test.url;
}

TEST(HttpClient, RefusesBeforeAnyConnection) {
    TestServer server([](const auto&) { return reply(http::status::ok, "x"); });
    // Only https://api.example is allowed here, so the local server is out of scope.
    HttpClient client(HttpScope({OriginPattern::parse("https://api.example").release_value()}));
    auto opened = client.open("GET", server.base() + "/", {}, std::nullopt);
    ASSERT_TRUE(opened.is_error());
    EXPECT_NE(opened.error().message().find("not on the allowed list"), std::string::npos);
    struct Bad {
        const char* method;
        HeaderList headers;
    } bad[] = {
            {"GET /x HTTP/1.1\r\n", {}},
            {"", {}},
            {"GET", {{"X-Evil", "a\r\nInjected: b"}}},
            {"GET", {{"Bad:Name", "v"}}},
    };
    HttpClient local(HttpScope::from_settings(test_settings()));
    for (const auto& test : bad)
        EXPECT_TRUE(local.open(test.method, server.base() + "/", test.headers, std::nullopt).is_error()) << test.method;
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, StreamsTheBodyInChunksEndingWithTheFlag) {
    std::string large;
    for (int i = 0; i < 300'000; ++i) large += static_cast<char>('a' + i % 26);
    TestServer server([&](const http::request<http::string_body>& request) {
        if (request.target() == "/large") return reply(http::status::ok, large, {{"X-Test", "yes"}});
        return reply(http::status::not_found, "", {{"X-Empty", "1"}});
    });
    HttpClient client(HttpScope::from_settings(test_settings()));

    auto request = client.open("get", server.base() + "/large", {}, std::nullopt);
    ASSERT_FALSE(request.is_error());
    auto head = client.send(*request);
    ASSERT_FALSE(head.is_error()) << head.error().message();
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->status_text, "OK");
    EXPECT_EQ(head->url, server.base() + "/large");
    EXPECT_NE(
            std::find(head->headers.begin(), head->headers.end(), std::pair<std::string, std::string>("X-Test", "yes")),
            head->headers.end());
    int reads = 0;
    EXPECT_EQ(read_all(client, head->body_id, &reads), large);
    EXPECT_GE(reads, 2); // more than one chunk, then the end
    // The handle is released at the end.
    EXPECT_TRUE(client.read_body(head->body_id).is_error());
    // A request is sent once.
    EXPECT_TRUE(client.send(*request).is_error());

    auto missing = client.send(*client.open("GET", server.base() + "/missing", {}, std::nullopt));
    ASSERT_FALSE(missing.is_error());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(read_all(client, missing->body_id), "");
}

TEST(HttpClient, SendsMethodHeadersAndBody) {
    TestServer server([](const http::request<http::string_body>& request) {
        std::string echo = std::string(request.method_string()) + " " + std::string(request["Authorization"]) + " " +
                           std::string(request[http::field::content_type]) + " " + request.body();
        return reply(http::status::created, echo);
    });
    HttpClient client(HttpScope::from_settings(test_settings()));
    std::string payload = R"({"title":"Chapter 1"})";
    auto request = client.open("PUT", server.base() + "/api/v1/documents/1/content",
                               {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}},
                               Bytes(payload.begin(), payload.end()));
    ASSERT_FALSE(request.is_error());
    auto head = client.send(*request);
    ASSERT_FALSE(head.is_error()) << head.error().message();
    EXPECT_EQ(head->status, 201);
    EXPECT_EQ(read_all(client, head->body_id), "PUT Bearer abc application/json " + payload);
}

// The Content-Type is the page's to give; none is added for it.
TEST(HttpClient, SendsOnlyTheContentTypeThePageGave) {
    TestServer server([](const http::request<http::string_body>& request) {
        auto type = request.find(http::field::content_type);
        return reply(http::status::ok, type == request.end() ? "(none)" : std::string(type->value()));
    });
    HttpClient client(HttpScope::from_settings(test_settings()));
    struct Case {
        std::string method;
        HeaderList headers;
        std::optional<Bytes> body;
        std::string expected;
    };
    const Case cases[] = {
            {"DELETE", {}, std::nullopt, "(none)"},
            {"PATCH", {}, std::nullopt, "(none)"},
            {"POST", {}, std::nullopt, "(none)"},
            {"POST", {}, Bytes{'a', '=', '1'}, "(none)"},
            {"POST",
             {{"content-type", "application/x-www-form-urlencoded"}},
             Bytes{'a', '=', '1'},
             "application/x-www-form-urlencoded"},
            {"PATCH", {{"Content-Type", "application/json"}}, Bytes{'{', '}'}, "application/json"},
    };
    for (const auto& c : cases) {
        auto head = client.send(*client.open(c.method, server.base() + "/api/v1/x", c.headers, c.body));
        ASSERT_FALSE(head.is_error()) << c.method << ": " << head.error().message();
        EXPECT_EQ(read_all(client, head->body_id), c.expected) << c.method;
    }
}

TEST(HttpClient, FollowsRedirectsOnlyInsideTheAllowedUrls) {
    TestServer server([](const http::request<http::string_body>& request) {
        if (request.target() == "/old") return reply(http::status::found, "", {{"Location", "/new"}});
        if (request.target() == "/away")
            return reply(http::status::moved_permanently, "", {{"Location", "https://evil.example/steal"}});
        if (request.target() == "/post") return reply(http::status::see_other, "", {{"Location", "/new"}});
        return reply(http::status::ok, std::string(request.method_string()) + " at " + std::string(request.target()));
    });
    HttpClient client(HttpScope::from_settings(test_settings()));

    auto followed = client.send(*client.open("GET", server.base() + "/old", {}, std::nullopt));
    ASSERT_FALSE(followed.is_error()) << followed.error().message();
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->url, server.base() + "/new");
    EXPECT_EQ(read_all(client, followed->body_id), "GET at /new");

    auto after_post = client.send(*client.open("POST", server.base() + "/post", {}, Bytes{'x'}));
    ASSERT_FALSE(after_post.is_error());
    EXPECT_EQ(read_all(client, after_post->body_id), "GET at /new");

    auto refused = client.send(*client.open("GET", server.base() + "/away", {}, std::nullopt));
    ASSERT_TRUE(refused.is_error());
    EXPECT_NE(refused.error().message().find("refused a redirect"), std::string::npos) << refused.error().message();
}

TEST(HttpClient, CancelledAndFailedTransfersAnswerWithErrors) {
    HttpClient client(HttpScope::from_settings(test_settings()));

    // Nothing listens on this port any more.
    std::uint16_t closed_port;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
        closed_port = probe.local_endpoint().port();
    }
    auto refused =
            client.send(*client.open("GET", "http://127.0.0.1:" + std::to_string(closed_port) + "/", {}, std::nullopt));
    ASSERT_TRUE(refused.is_error());
    // Worded for the writer, naming where, without libcurl's own text.
    EXPECT_EQ(refused.error().message(),
              "http://127.0.0.1:" + std::to_string(closed_port) +
                      " cannot be reached: nothing answered. It may be down, or this computer is offline.");

    auto request = client.open("GET", "http://127.0.0.1:" + std::to_string(closed_port) + "/", {}, std::nullopt);
    client.cancel_request(*request);
    EXPECT_TRUE(client.send(*request).is_error());

    TestServer server([](const auto&) { return reply(http::status::ok, std::string(100'000, 'z')); });
    auto head = client.send(*client.open("GET", server.base() + "/", {}, std::nullopt));
    ASSERT_FALSE(head.is_error());
    client.cancel_body(head->body_id);
    EXPECT_TRUE(client.read_body(head->body_id).is_error());
    client.cancel_body(head->body_id); // twice is harmless
    EXPECT_TRUE(client.read_body(987654).is_error());
}
