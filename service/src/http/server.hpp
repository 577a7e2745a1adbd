#pragma once

// The HTTP/1.1 listener and its connections. Each connection is one
// coroutine on the I/O context; each request is handed to the handler on the
// worker pool (handlers may wait on SQLite) and the reply comes back to the
// connection's coroutine. Nothing here knows about routes.

#include "http/message.hpp"
#include "http/stream.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace penwold::http {

class Server {
public:
    using Handler = std::function<Response(Request&&, const Peer&)>;

    struct Options {
        std::size_t body_limit = 16 * 1024 * 1024;
        std::chrono::seconds idle_timeout{75};
        std::chrono::seconds write_timeout{60};
        // At most this many connections are open; beyond it the listener
        // stops accepting until one closes (the rest wait in the backlog).
        std::size_t max_connections = 1024;
        // A failing accept (out of descriptors and the like) is retried
        // after a pause that doubles up to a second, and logged at most once
        // per this interval.
        std::chrono::milliseconds accept_error_log_interval{10000};
        // A smaller body limit for some targets (the accounts' forms): given
        // the request target, the limit, or 0 for `body_limit`.
        std::function<std::size_t(std::string_view target)> body_limit_for;
    };

    Server(boost::asio::io_context& io, boost::asio::thread_pool& workers, Handler handler, Options options);
    ~Server();

    // Binds and listens; throws boost::system::system_error when it cannot.
    boost::asio::ip::tcp::endpoint listen(const std::string& host, std::uint16_t port);
    // Starts accepting on the I/O context.
    void start();
    // Stops accepting. Requests being handled are finished and answered,
    // then their connections close; idle connections close at once. Safe to
    // call from any thread, more than once.
    void stop();

    std::size_t open_connections() const;

private:
    struct Connection;
    struct StreamState;
    boost::asio::awaitable<void> accept_loop();
    boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
    boost::asio::awaitable<Response> run_handler(Request request, Peer peer);
    Response handle(Request&& request, const Peer& peer);
    // Writes a streamed reply's head, then its producer's chunks.
    boost::asio::awaitable<void> stream(std::shared_ptr<Connection> c, Response head, StreamProducer producer);
    static boost::asio::awaitable<void> watch_close(std::shared_ptr<StreamState> state);

    boost::asio::io_context& io_;
    boost::asio::thread_pool& workers_;
    Handler handler_;
    Options options_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::set<std::shared_ptr<Connection>> connections_;
    // Accept failures since the last line logged about them.
    std::size_t unreported_accept_errors_ = 0;
    std::chrono::steady_clock::time_point last_accept_log_{};
};

} // namespace penwold::http
