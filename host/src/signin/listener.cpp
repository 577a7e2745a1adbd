/*
 * Runs a small HTTP server on a loopback port that waits for the browser's redirect, answers it
 * with the completion page and passes the query on through the `ResultSender`.
 * `listen_on_first_free` yields the bound socket that `run_listener` takes over, and
 * `run_listener` blocks its thread until the redirect, the stop flag, the deadline or an exception
 * ends the event loop. The accept loop, the timer and the connections share one `ListenerState` on
 * that thread, so it has no lock.
 */
#include "signin/listener.h"

#include "base/loopback_socket.h"
#include "signin/completion_page.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <exception>

namespace penwold::signin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class BoundSocket {
public:
    // Declared before the acceptor, which is built from it and has to be destroyed first. The 1
    // tells Asio to expect a single thread running the loop.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
};

// Stands after the class because `delete` needs the complete type to run its destructor.
void BoundSocketDeleter::operator()(BoundSocket* socket) const {
    delete socket;
}

// Returns what follows the question mark if it holds a code or an error: "/cb?code=abc" gives
// "code=abc", while "/favicon.ico" gives nothing. A refused sign-in therefore completes the wait
// as well.
std::optional<std::string> completing_query(std::string_view target) {
    auto mark = target.find('?');
    if (mark == std::string_view::npos) return std::nullopt;
    auto query = target.substr(mark + 1);
    if (query.find("code=") == std::string_view::npos && query.find("error=") == std::string_view::npos)
        return std::nullopt;
    return std::string(query);
}

// Ports 8001 and 8002 are listed as "[8001, 8002]", and an empty list as "[]".
std::string no_free_port_text(const std::vector<std::uint16_t>& ports, std::string_view last_error) {
    std::string list = "[";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(ports[i]);
    }
    list += "]";
    return "no callback port is free. Penwold needs one of " + list +
           " to receive the sign-in, and every one of them is in use: " + std::string(last_error);
}

namespace {

// Everything one listener's connections share; lives on the listener thread.
struct ListenerState {
    BoundSocket& socket;
    ResultSender sender;
    ListenerSettings settings;
    // Starts at the clock's epoch; `run_listener` must set it before the first tick compares
    // against it.
    Clock::TimePoint deadline;
    asio::steady_timer tick;
    bool completed{false};
    // The listener has stopped; requests still in flight get no answer.
    bool ending{false};

    ListenerState(BoundSocket& bound, ResultSender result, ListenerSettings listener)
        : socket(bound), sender(std::move(result)), settings(std::move(listener)), tick(bound.io) {}

    // May run several times in one listener's life; the error_code overload keeps a repeated close
    // from throwing.
    void close_acceptor() {
        beast::error_code ignored;
        socket.acceptor.close(ignored);
    }

    // The redirect has been answered: hand over the query, bring the window
    // back and end the listener.
    void finish(std::string query) {
        close_acceptor();
        sender.send(std::move(query));
        if (settings.foreground) settings.foreground->bring_main_window_to_front();
        // Makes `run()` return without waiting for other connections that are still open.
        socket.io.stop();
    }
};

// One connection, one request, one answer.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, ListenerState& state) : stream_(std::move(socket)), state_(state) {}

    // The object must already be owned by a shared_ptr. Each pending handler holds a copy, so the
    // connection lives exactly as long as it has an operation outstanding.
    void start() {
        stream_.expires_after(state_.settings.receive_timeout);
        http::async_read_header(
                stream_, buffer_, parser_,
                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

private:
    void on_header(beast::error_code ec) {
        if (ec || state_.ending) return close();
        auto& request = parser_.get();
        auto target = request.target();
        auto query = completing_query(std::string_view(target.data(), target.size()));

        response_.version(11);
        response_.keep_alive(false);
        // The first redirect wins: a second one that arrives while the page is still being written
        // finds `completed` set and gets a 404.
        if (query && !state_.completed) {
            state_.completed = true;
            // Nothing more is accepted once the redirect is in.
            state_.close_acceptor();
            response_.result(http::status::ok);
            response_.set(http::field::content_type, "text/html; charset=utf-8");
            response_.set(http::field::cache_control, "no-store");
            response_.body() = std::string(completion_page());
        } else {
            response_.result(http::status::not_found);
        }
        // Sets the Content-Length from the body, so it has to follow the body assignment.
        response_.prepare_payload();
        stream_.expires_after(std::chrono::seconds(5));
        http::async_write(
                stream_, response_,
                [self = shared_from_this(), query = std::move(query)](beast::error_code, std::size_t) mutable {
                    // A second redirect carries a query too but was answered with 404, so the
                    // status check below keeps it from finishing the listener again.
                    self->close();
                    // The redirect counts even when the browser went away before
                    // reading the page.
                    if (query && self->response_.result() == http::status::ok) self->state_.finish(std::move(*query));
                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    ListenerState& state_;
    beast::flat_buffer buffer_;
    http::request_parser<http::empty_body> parser_;
    http::response<http::string_body> response_;
};

void accept_next(ListenerState& state) {
    state.socket.acceptor.async_accept([&state](beast::error_code ec, tcp::socket peer) {
        // Closing the acceptor cancels the pending accept, which lands here and ends the loop. Any
        // other error just skips that connection.
        if (!state.socket.acceptor.is_open()) return;
        if (!ec) {
            // Keeps programs the host starts meanwhile from inheriting the connection.
            close_on_exec(peer.native_handle());
            std::make_shared<Connection>(std::move(peer), state)->start();
        }
        accept_next(state);
    });
}

void schedule_tick(ListenerState& state) {
    state.tick.expires_after(state.settings.poll_interval);
    state.tick.async_wait([&state](beast::error_code ec) {
        // Once the redirect is in, ticking stops, so neither the deadline nor the stop flag can
        // cut off the page being written.
        if (ec == asio::error::operation_aborted || state.completed) return;
        // Both conditions are looked at once per tick, so with an interval of 100 ms a stop
        // request is noticed after about 100 ms at most.
        if (state.settings.stop->load() || state.settings.clock->now() >= state.deadline) {
            state.close_acceptor();
            state.socket.io.stop();
            return;
        }
        schedule_tick(state);
    });
}

} // namespace

ErrorOr<BoundSocketHandle> listen_on_first_free(const std::vector<std::uint16_t>& ports) {
    BoundSocketHandle socket(new BoundSocket);
    // Stays in the message when `ports` is empty and the loop never runs.
    std::string last_error = "no port to try";
    for (auto port : ports) {
        auto bound = listen_on_loopback(socket->acceptor, port);
        if (!bound.is_error()) return socket;
        last_error = bound.error().message();
    }
    return Error(no_free_port_text(ports, last_error));
}

// Asks the socket rather than the caller's list, so binding to port 0 reports the port the system
// chose.
ErrorOr<std::uint16_t> bound_port(const BoundSocket& socket) {
    beast::error_code ec;
    auto endpoint = socket.acceptor.local_endpoint(ec);
    if (ec) return Error(ec.message());
    return endpoint.port();
}

void run_listener(BoundSocketHandle socket, ResultSender sender, ListenerSettings settings) {
    // Copied out because `settings` is moved into the state below, and both values are needed
    // after the loop has ended.
    auto log = settings.log;
    auto port = settings.port;
    {
        ListenerState state(*socket, std::move(sender), std::move(settings));
        try {
            state.deadline = state.settings.clock->now() + state.settings.timeout;
            accept_next(state);
            schedule_tick(state);
            socket->io.run();
        } catch (const std::exception& failure) {
            state.sender.send(Error(failure.what()));
        }
        // Set before the handlers are drained, so a request whose header arrives now is closed
        // without an answer.
        state.ending = true;
        state.close_acceptor();
        if (!state.completed && log)
            log("sign-in listener on 127.0.0.1:" + std::to_string(port) + " closed without a redirect");
        // Let the handlers that refer to `state` see their cancellation while
        // it still exists.
        state.tick.cancel();
        // A stopped io_context runs nothing until it is restarted; `poll()` then runs the handlers
        // that are ready and returns without waiting for more.
        socket->io.restart();
        socket->io.poll();
        // `state` goes here, closing the sending end after the socket.
    }
    // Connections still open go with the event loop; they no longer touch
    // the listener's state.
    socket.reset();
}

} // namespace penwold::signin
