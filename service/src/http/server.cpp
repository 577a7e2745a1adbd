#include "http/server.hpp"

#include "base/log.hpp"
#include "http/error_reply.hpp"
#include "http/json_reply.hpp"
#include "http/stream.hpp"
#include "http/strings.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <vector>

namespace penwold::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The most a connection's read buffer grows to ahead of a request's body.
constexpr std::size_t kLargeRead = 1024 * 1024;

struct Server::Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    // True while a request is being handled or answered; a stop then waits
    // for the reply instead of cutting the connection.
    bool busy = false;
    // Set while a streamed reply runs: tells its producer the service stops.
    std::function<void()> on_stop;
};

Server::Server(asio::io_context& io, asio::thread_pool& workers, Handler handler, Options options)
    : io_(io), workers_(workers), handler_(std::move(handler)), options_(options), acceptor_(io) {}

Server::~Server() = default;

tcp::endpoint Server::listen(const std::string& host, std::uint16_t port) {
    auto address = asio::ip::make_address(host);
    tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    return acceptor_.local_endpoint();
}

void Server::start() {
    asio::co_spawn(io_, accept_loop(), asio::detached);
}

void Server::stop() {
    asio::post(io_, [this] {
        if (stopping_.exchange(true)) return;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        std::lock_guard lock(mutex_);
        for (const auto& c : connections_) {
            if (c->on_stop)
                c->on_stop();
            else if (!c->busy)
                c->stream.socket().close(ignored);
        }
    });
}

std::size_t Server::open_connections() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

asio::awaitable<void> Server::accept_loop() {
    using namespace std::chrono_literals;
    asio::steady_timer pause(io_);
    std::chrono::milliseconds backoff = 10ms;
    while (!stopping_) {
        boost::system::error_code ec;
        // At the cap, wait for a connection to close before taking another.
        while (!stopping_ && open_connections() >= options_.max_connections) {
            pause.expires_after(10ms);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        if (stopping_) break;
        tcp::socket socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (stopping_ || ec == asio::error::operation_aborted) break;
            // Out of descriptors, the error comes back at once until one is
            // free: pause (10 ms doubling to 1 s) and say so now and then.
            ++unreported_accept_errors_;
            const auto now = std::chrono::steady_clock::now();
            if (last_accept_log_ == std::chrono::steady_clock::time_point{} ||
                now - last_accept_log_ >= options_.accept_error_log_interval) {
                std::string line = "accept failed: " + ec.message();
                if (unreported_accept_errors_ > 1)
                    line += " (" + std::to_string(unreported_accept_errors_ - 1) + " more since the last report)";
                log::warn(line + "; retrying");
                unreported_accept_errors_ = 0;
                last_accept_log_ = now;
            }
            pause.expires_after(backoff);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            backoff = std::min<std::chrono::milliseconds>(backoff * 2, 1000ms);
            continue;
        }
        backoff = 10ms;
        // Replies go out whole in one write; Nagle's algorithm would only
        // hold their last segment back until the client's delayed ACK.
        socket.set_option(tcp::no_delay(true), ec);
        auto connection = std::make_shared<Connection>(std::move(socket));
        {
            std::lock_guard lock(mutex_);
            connections_.insert(connection);
        }
        asio::co_spawn(io_, serve(connection), asio::detached);
    }
}

namespace {

// A request whose framing two readers could take two ways: more than one
// Host, or a transfer coding other than exactly `chunked` (Beast would read
// "gzip, chunked" as chunked, a proxy in front might not).
std::optional<std::string_view> framing_refusal(const Request& head) {
    auto hosts = head.equal_range(beast_http::field::host);
    if (std::distance(hosts.first, hosts.second) > 1) return "more than one Host header";
    auto codings = head.equal_range(beast_http::field::transfer_encoding);
    const auto count = std::distance(codings.first, codings.second);
    if (count > 1 || (count == 1 && !beast::iequals(codings.first->value(), "chunked")))
        return "Transfer-Encoding must be exactly chunked";
    return std::nullopt;
}

} // namespace

Response Server::handle(Request&& request, const Peer& peer) {
    try {
        return handler_(std::move(request), peer);
    } catch (const base::Error& e) {
        if (!is_fault(e.kind())) return error_reply(e);
        return error_reply(fault_error("request", e));
    } catch (const std::exception& e) {
        return error_reply(fault_error("request", e));
    } catch (...) {
        log::error("request failed with an unknown error");
    }
    return error_reply(base::Error(base::ErrorKind::internal, "internal error"));
}

asio::awaitable<Response> Server::run_handler(Request request, Peer peer) {
    co_return handle(std::move(request), peer);
}

asio::awaitable<void> Server::serve(std::shared_ptr<Connection> c) {
    Peer peer;
    {
        boost::system::error_code ec;
        auto remote = c->stream.socket().remote_endpoint(ec);
        if (!ec) peer.address = remote.address().to_string();
    }
    beast::flat_buffer buffer;
    while (!stopping_) {
        beast_http::request_parser<beast_http::string_body> parser;
        parser.body_limit(options_.body_limit);
        std::optional<base::Error> refusal;
        c->stream.expires_after(options_.idle_timeout);
        boost::system::error_code ec;
        co_await beast_http::async_read_header(c->stream, buffer, parser,
                                               asio::redirect_error(asio::use_awaitable, ec));
        // From its header on, a request counts as in flight: a stop lets it
        // finish (the idle deadline still bounds a client that stalls).
        if (!ec) c->busy = true;
        if (!ec) {
            if (auto framing = framing_refusal(parser.get()))
                refusal = base::Error(base::ErrorKind::bad_input, std::string(*framing));
            else if (options_.body_limit_for) {
                if (auto limit = options_.body_limit_for(http::to_std(parser.get().target()))) {
                    // The parser checked a declared length against the limit
                    // it had while reading the head; a chunked body meets
                    // this one as it arrives.
                    parser.body_limit(limit);
                    if (auto length = parser.content_length(); length && *length > limit)
                        refusal = base::Error(base::ErrorKind::too_large, "request too large");
                }
            }
        }
        if (refusal) {
            // Answered without reading on: the body is not wanted, or
            // cannot be framed safely.
            auto res = error_reply(*refusal);
            res.keep_alive(false);
            c->stream.expires_after(options_.write_timeout);
            co_await beast_http::async_write(c->stream, res, asio::redirect_error(asio::use_awaitable, ec));
            break;
        }
        if (!ec && !parser.is_done()) {
            // Room for the whole body (up to a point) before reading it: the
            // buffer would otherwise stay as small as the head, and a 76 KiB
            // save would arrive in a hundred reads, each with its timer.
            if (auto length = parser.content_length(); length && *length > 4096) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*length, kLargeRead));
                buffer.reserve(buffer.size() + want);
            }
            // A client that asks first gets the go-ahead before it sends its body.
            auto expect = parser.get().find(beast_http::field::expect);
            if (expect != parser.get().end() && beast::iequals(expect->value(), "100-continue")) {
                beast_http::response<beast_http::empty_body> go_ahead{Status::continue_, 11};
                co_await beast_http::async_write(c->stream, go_ahead, asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!ec)
                co_await beast_http::async_read(c->stream, buffer, parser,
                                                asio::redirect_error(asio::use_awaitable, ec));
        }
        if (ec) {
            if (ec == beast_http::error::body_limit || ec == beast_http::error::header_limit) {
                c->busy = true;
                auto res = error_reply(base::Error(base::ErrorKind::too_large, "request too large"));
                res.keep_alive(false);
                c->stream.expires_after(options_.write_timeout);
                co_await beast_http::async_write(c->stream, res, asio::redirect_error(asio::use_awaitable, ec));
            } else if (ec != beast_http::error::end_of_stream && ec != asio::error::operation_aborted &&
                       ec != beast::error::timeout && ec != asio::error::connection_reset &&
                       ec != asio::error::bad_descriptor && ec != asio::error::eof) {
                if (ec.category() == beast_http::make_error_code(beast_http::error::bad_target).category()) {
                    c->busy = true;
                    auto res = error_reply(base::Error(base::ErrorKind::bad_input, "malformed request"));
                    res.keep_alive(false);
                    c->stream.expires_after(options_.write_timeout);
                    co_await beast_http::async_write(c->stream, res, asio::redirect_error(asio::use_awaitable, ec));
                }
            }
            break;
        }
        c->busy = true;
        c->stream.expires_never();
        Request request = parser.release();
        const bool keep_alive = request.keep_alive();
        const unsigned version = request.version();
        // A handler may answer with a stream instead (http/stream.hpp).
        Peer request_peer = peer;
        request_peer.stream = std::make_shared<StreamHandoff>();
        // Off the I/O thread: the handler may wait for the database. The
        // request travels as a coroutine parameter (copied into the frame);
        // lambda captures of coroutine lambdas are not safe with GCC 12.
        Response response =
                co_await asio::co_spawn(workers_, run_handler(std::move(request), request_peer), asio::use_awaitable);
        if (request_peer.stream->producer && response.chunked()) {
            response.version(version);
            co_await stream(c, std::move(response), std::move(*request_peer.stream->producer));
            break;
        }
        response.version(version);
        response.keep_alive(keep_alive && !stopping_);
        if (!response.has_content_length() && !response.chunked()) response.prepare_payload();
        c->stream.expires_after(options_.write_timeout);
        co_await beast_http::async_write(c->stream, response, asio::redirect_error(asio::use_awaitable, ec));
        c->busy = false;
        if (ec || !response.keep_alive()) break;
        // A kept-alive connection holds on to no more than a large read's room.
        if (buffer.capacity() > kLargeRead && buffer.size() == 0) buffer.shrink_to_fit();
    }
    boost::system::error_code ignored;
    c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    c->stream.socket().close(ignored);
    std::lock_guard lock(mutex_);
    connections_.erase(c);
}

// ---- streamed replies

namespace {

asio::awaitable<void> run_on_workers(std::function<void()> work, std::exception_ptr* failure) {
    try {
        work();
    } catch (...) {
        *failure = std::current_exception();
    }
    co_return;
}

} // namespace

struct Server::StreamState : StreamWriter {
    StreamState(std::shared_ptr<Connection> connection, asio::thread_pool& workers, std::chrono::seconds timeout)
        : c(std::move(connection)), workers(workers), write_timeout(timeout) {}

    asio::awaitable<bool> write(std::string data) override {
        if (gone || data.empty()) co_return !gone;
        boost::system::error_code ec;
        c->stream.expires_after(write_timeout);
        co_await asio::async_write(c->stream, beast_http::make_chunk(asio::buffer(data)),
                                   asio::redirect_error(asio::use_awaitable, ec));
        c->stream.expires_never();
        if (ec) close();
        co_return !gone;
    }
    asio::awaitable<void> run_blocking(std::function<void()> work) override {
        std::exception_ptr failure;
        co_await asio::co_spawn(workers, run_on_workers(std::move(work), &failure), asio::use_awaitable);
        if (failure) std::rethrow_exception(failure);
    }
    bool closed() const override { return gone; }
    bool stopping() const override { return shutting_down; }
    void on_close(std::function<void()> callback) override {
        if (gone || shutting_down)
            callback();
        else
            callbacks.push_back(std::move(callback));
    }
    asio::any_io_executor executor() const override { return c->stream.get_executor(); }

    void close() {
        if (gone) return;
        gone = true;
        fire();
    }
    // The service stops: the producer is told (its waits are cancelled)
    // while the connection stays open for its last chunks.
    void shut_down() {
        if (gone || shutting_down) return;
        shutting_down = true;
        fire();
    }
    void fire() {
        auto pending = std::move(callbacks);
        callbacks.clear();
        for (auto& callback : pending) callback();
    }

    std::shared_ptr<Connection> c;
    asio::thread_pool& workers;
    std::chrono::seconds write_timeout;
    bool gone = false;
    bool shutting_down = false;
    bool done = false;
    std::vector<std::function<void()>> callbacks;
};

// The client sends nothing more while its reply streams: a read that ends
// means it closed the connection (a stopped turn).
asio::awaitable<void> Server::watch_close(std::shared_ptr<StreamState> state) {
    char byte = 0;
    boost::system::error_code ec;
    while (!ec && !state->done) {
        co_await state->c->stream.socket().async_read_some(asio::buffer(&byte, 1),
                                                           asio::redirect_error(asio::use_awaitable, ec));
    }
    if (!state->done) state->close();
}

asio::awaitable<void> Server::stream(std::shared_ptr<Connection> c, Response head, StreamProducer producer) {
    beast_http::response<beast_http::empty_body> header{head.result(), head.version()};
    for (const auto& field : head) header.set(field.name_string(), field.value());
    header.keep_alive(false);
    header.chunked(true);
    boost::system::error_code ec;
    beast_http::response_serializer<beast_http::empty_body> serializer{header};
    c->stream.expires_after(options_.write_timeout);
    co_await beast_http::async_write_header(c->stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
    c->stream.expires_never();
    if (ec) co_return;

    auto state = std::make_shared<StreamState>(c, workers_, options_.write_timeout);
    asio::co_spawn(io_, watch_close(state), asio::detached);
    c->on_stop = [weak = std::weak_ptr<StreamState>(state)] {
        if (auto s = weak.lock()) s->shut_down();
    };
    if (stopping_) state->shut_down();
    try {
        co_await producer(*state);
    } catch (const std::exception& e) {
        log::error(std::string("streamed reply failed: ") + e.what());
    }
    c->on_stop = nullptr;
    state->done = true;
    if (!state->gone) {
        c->stream.expires_after(options_.write_timeout);
        co_await asio::async_write(c->stream, beast_http::make_chunk_last(),
                                   asio::redirect_error(asio::use_awaitable, ec));
    }
    boost::system::error_code ignored;
    c->stream.socket().cancel(ignored);
}

} // namespace penwold::http
