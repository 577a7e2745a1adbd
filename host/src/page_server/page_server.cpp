#include "page_server/page_server.h"

#include "page_server/request_handler.h"
#include "base/loopback_socket.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

namespace penwold::page_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct PageServer::State {
    Options options;
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
    std::thread thread;
};

namespace {

// One connection: read a request, answer it, repeat while the client keeps
// the connection alive. Everything runs on the server's single thread.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Options& options)
        : stream_(std::move(socket))
        , options_(options)
    {
    }

    void start() { read(); }

private:
    void read()
    {
        request_ = {};
        http::async_read(stream_, buffer_, request_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec)
    {
        if (ec) {
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        Response page = respond(*options_.files, std::string_view(request_.target().data(), request_.target().size()));
        response_ = {};
        response_.version(request_.version());
        response_.result(static_cast<http::status>(page.status));
        response_.set(http::field::content_type, std::string(page.content_type));
        if (!options_.content_security_policy.empty())
            response_.set("Content-Security-Policy", options_.content_security_policy);
        response_.keep_alive(request_.keep_alive());
        // The bytes are the built-in table's own, alive for the whole process:
        // the response points at them instead of copying each file per request.
        if (request_.method() != http::verb::head)
            response_.body() = { reinterpret_cast<const char*>(page.body.data()), page.body.size() };
        response_.content_length(page.body.size());
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // A failed send (the web view went away) is not worth anything more.
            if (ec)
                return;
            if (!self->response_.keep_alive()) {
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream_;
    const Options& options_;
    beast::flat_buffer buffer_;
    http::request<http::empty_body> request_;
    http::response<http::span_body<const char>> response_;
};

void accept(PageServer::State& state)
{
    state.acceptor.async_accept([&state](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            close_on_exec(socket.native_handle());
            std::make_shared<Session>(std::move(socket), state.options)->start();
        }
        accept(state);
    });
}

ErrorOr<void> listen_on(tcp::acceptor& acceptor, std::uint16_t port)
{
    auto listening = listen_on_loopback(acceptor, port);
    if (listening.is_error())
        return Error("could not listen on 127.0.0.1:" + std::to_string(port) + ": " + listening.error().message());
    return {};
}

} // namespace

PageServer::PageServer(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

PageServer::~PageServer()
{
    stop();
}

ErrorOr<std::unique_ptr<PageServer>> PageServer::start(Options options)
{
    if (!options.files)
        return Error("the page server has no file table");
    auto state = std::make_unique<State>();
    auto log = [&](LogLevel level, std::string_view line) {
        if (options.log)
            options.log(level, line);
    };

    bool bound = false;
    for (auto port : options.ports) {
        if (!listen_on(state->acceptor, port).is_error()) {
            bound = true;
            break;
        }
    }
    if (!bound) {
        log(LogLevel::Warn, busy_ports_warning);
        TRY(listen_on(state->acceptor, 0));
    }

    beast::error_code ec;
    auto endpoint = state->acceptor.local_endpoint(ec);
    if (ec)
        return Error("could not read the page server's port: " + ec.message());
    if (bound)
        log(LogLevel::Info, "serving on 127.0.0.1:" + std::to_string(endpoint.port()));

    state->options = std::move(options);
    accept(*state);
    state->thread = std::thread([raw = state.get()] { raw->io.run(); });
    return std::unique_ptr<PageServer>(new PageServer(std::move(state)));
}

std::uint16_t PageServer::port() const
{
    beast::error_code ec;
    return state_->acceptor.local_endpoint(ec).port();
}

void PageServer::stop()
{
    if (!state_ || !state_->thread.joinable())
        return;
    state_->io.stop();
    state_->thread.join();
    // Close the listening socket now, so that a restarted process can take
    // the same port again.
    beast::error_code ec;
    state_->acceptor.close(ec);
}

} // namespace penwold::page_server
