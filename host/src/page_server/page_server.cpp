#include "page_server/page_server.h"

#include "base/loopback_socket.h"
#include "page_server/request_handler.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace penwold::page_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Files at least this big go out with sendfile(2); smaller ones are written
// straight from the table, where one write costs less than two calls.
constexpr std::size_t sendfile_threshold = 16 * 1024;

// The large built-in files, copied once into one anonymous in-memory file.
// One thread serves every connection, so for the big script bundle the copy
// into each socket is what limits it: sendfile has the kernel do that copy
// from the page cache, as static file servers do.
class FileImage {
public:
    static std::unique_ptr<FileImage> create(const FileTable& table) {
        int fd = memfd_create("penwold-pages", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        auto image = std::unique_ptr<FileImage>(new FileImage(fd));
        off_t offset = 0;
        for (const auto& file : table.files()) {
            if (file.bytes.size() < sendfile_threshold) continue;
            std::size_t written = 0;
            while (written < file.bytes.size()) {
                auto n = ::pwrite(fd, file.bytes.data() + written, file.bytes.size() - written,
                                  offset + static_cast<off_t>(written));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return nullptr; // no room: answers fall back to plain writes
                written += static_cast<std::size_t>(n);
            }
            image->offsets_.emplace(file.bytes.data(), offset);
            offset += static_cast<off_t>(file.bytes.size());
        }
        return image;
    }

    ~FileImage() { ::close(fd_); }
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    int fd() const { return fd_; }

    // Where a table file's bytes start in the image, when they are in it.
    std::optional<off_t> offset_of(std::span<const unsigned char> bytes) const {
        if (bytes.size() < sendfile_threshold) return std::nullopt;
        auto found = offsets_.find(bytes.data());
        if (found == offsets_.end()) return std::nullopt;
        return found->second;
    }

private:
    explicit FileImage(int fd) : fd_(fd) {}
    int fd_;
    std::unordered_map<const unsigned char*, off_t> offsets_;
};

} // namespace

struct PageServer::State {
    // Declared before the I/O context: sessions still queued in it when it
    // is destroyed look at these on their way out.
    Options options;
    std::unique_ptr<FileImage> image;
    bool stopped{false};
    bool accepting{false}; // an accept is pending, or a retry is waiting
    std::atomic<std::size_t> open{0};
    std::chrono::milliseconds backoff{0};
    std::chrono::steady_clock::time_point last_accept_error_line{};
    std::size_t accept_errors_unreported{0};

    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_retry{io};
    std::thread thread;
};

namespace {

void accept(PageServer::State& state);

// One connection: read a request, answer it, repeat while the client keeps
// the connection alive. Everything runs on the server's single thread.
//
// Every wait has a deadline: for the first byte of a request (idle), for the
// rest of its head and body once it has begun (header), and for the answer to
// leave. A request's body is read (up to a small limit) before the answer, so
// a kept-alive connection stays in step.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, PageServer::State& state)
        : stream_(std::move(socket)), state_(state), options_(state.options), image_(state.image.get()),
          send_deadline_(stream_.get_executor()) {
        ++state_.open;
    }

    ~Session() {
        --state_.open;
        // A slot is free again: accepting resumes if the cap had paused it.
        if (!state_.stopped) accept(state_);
    }

    void start() { read(); }

private:
    void read() {
        parser_.emplace();
        parser_->body_limit(options_.body_limit);
        if (buffer_.size() > 0) {
            read_head();
            return;
        }
        // Idle until the first byte of the next request.
        stream_.expires_after(options_.idle_timeout);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec) {
                                        self->close();
                                        return;
                                    }
                                    self->buffer_.commit(n);
                                    self->read_head();
                                });
    }

    void read_head() {
        stream_.expires_after(options_.header_timeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    template <typename Body>
    void fill(http::response<Body>& response, const Response& page) {
        response.version(version_);
        response.result(static_cast<http::status>(page.status));
        response.set(http::field::content_type, std::string(page.content_type));
        if (page.status == 405) response.set(http::field::allow, std::string(allowed_methods));
        if (!options_.content_security_policy.empty())
            response.set("Content-Security-Policy", options_.content_security_policy);
        response.keep_alive(keep_alive_);
        response.content_length(page.body.size());
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            // A request we cannot read is answered once, then the connection
            // closes; a client that went away or ran out of time just goes.
            if (ec == http::error::body_limit || ec == http::error::header_limit)
                answer_and_close(too_large());
            else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                     ec != http::error::end_of_stream && ec != http::error::partial_message)
                answer_and_close(bad_request());
            else
                close();
            return;
        }
        const auto& request = parser_->get();
        version_ = request.version();
        keep_alive_ = request.keep_alive();
        auto method = request.method();
        if (method != http::verb::get && method != http::verb::head) {
            write_whole(method_not_allowed(), false);
            return;
        }
        Response page = respond(*options_.files, std::string_view(request.target().data(), request.target().size()));
        bool head = method == http::verb::head;
        auto offset = image_ && !head ? image_->offset_of(page.body) : std::nullopt;
        if (offset) {
            // The head from here, the body by the kernel from the image, corked
            // so that the head leaves in the same segment as the body's start.
            cork(true);
            header_ = {};
            fill(header_, page);
            stream_.expires_after(options_.write_timeout);
            http::async_write(stream_, header_,
                              [self = shared_from_this(), offset = *offset,
                               size = page.body.size()](beast::error_code ec, std::size_t) {
                                  if (ec) return;
                                  self->stream_.expires_never();
                                  self->arm_send_deadline();
                                  self->send_file(offset, size);
                              });
            return;
        }
        write_whole(page, head);
    }

    void answer_and_close(const Response& page) {
        keep_alive_ = false;
        write_whole(page, false);
    }

    void write_whole(const Response& page, bool head) {
        // The bytes are the built-in table's own, alive for the whole process:
        // the response points at them instead of copying each file per request.
        response_ = {};
        fill(response_, page);
        if (!head) response_.body() = {reinterpret_cast<const char*>(page.body.data()), page.body.size()};
        stream_.expires_after(options_.write_timeout);
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // A failed send (the web view went away) is not worth anything more.
            if (ec) return;
            self->next();
        });
    }

    // sendfile waits on the bare socket, outside the stream's own deadline.
    void arm_send_deadline() {
        send_deadline_.expires_after(options_.write_timeout);
        send_deadline_.async_wait([weak = weak_from_this()](beast::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->close();
        });
    }

    void send_file(off_t offset, std::size_t remaining) {
        auto& socket = stream_.socket();
        beast::error_code ec;
        socket.native_non_blocking(true, ec);
        while (remaining > 0) {
            auto sent = ::sendfile(socket.native_handle(), image_->fd(), &offset, remaining);
            if (sent > 0) {
                remaining -= static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                socket.async_wait(tcp::socket::wait_write,
                                  [self = shared_from_this(), offset, remaining](beast::error_code ec) {
                                      if (!ec) self->send_file(offset, remaining);
                                  });
                return;
            }
            send_deadline_.cancel();
            return; // the client went away
        }
        send_deadline_.cancel();
        cork(false);
        next();
    }

    void cork(bool on) {
        int value = on ? 1 : 0;
        ::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }

    // After an answer: the next request on a kept-alive connection, else close.
    void next() {
        if (!keep_alive_) {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        read();
    }

    beast::tcp_stream stream_;
    PageServer::State& state_;
    const Options& options_;
    const FileImage* image_;
    asio::steady_timer send_deadline_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    unsigned version_{11};
    bool keep_alive_{false};
    http::response<http::span_body<const char>> response_;
    http::response<http::empty_body> header_;
};

// Accept errors (out of descriptors above all) do not go away by retrying at
// once: the loop waits, doubling up to a second, and says so at most once an
// interval, with how many it did not mention.
void on_accept_error(PageServer::State& state, const beast::error_code& ec) {
    using namespace std::chrono;
    state.backoff = state.backoff.count() == 0 ? milliseconds(10) : std::min(state.backoff * 2, milliseconds(1000));
    ++state.accept_errors_unreported;
    auto now = steady_clock::now();
    if (state.options.log && (state.last_accept_error_line == steady_clock::time_point{} ||
                              now - state.last_accept_error_line >= state.options.accept_error_log_interval)) {
        std::string line = "the page server cannot accept a connection: " + ec.message();
        if (state.accept_errors_unreported > 1)
            line += " (" + std::to_string(state.accept_errors_unreported) + " times since the last report)";
        line += "; trying again in " + std::to_string(state.backoff.count()) + " ms";
        state.options.log(LogLevel::Warn, line);
        state.last_accept_error_line = now;
        state.accept_errors_unreported = 0;
    }
    state.accepting = true;
    state.accept_retry.expires_after(state.backoff);
    state.accept_retry.async_wait([&state](beast::error_code ec) {
        state.accepting = false;
        if (ec || state.stopped) return;
        accept(state);
    });
}

void accept(PageServer::State& state) {
    // At the cap, accepting pauses; the session that closes next resumes it.
    if (state.stopped || state.accepting || state.open >= state.options.max_connections) return;
    state.accepting = true;
    state.acceptor.async_accept([&state](beast::error_code ec, tcp::socket socket) {
        state.accepting = false;
        if (ec == asio::error::operation_aborted || state.stopped) return;
        if (ec) {
            on_accept_error(state, ec);
            return;
        }
        state.backoff = std::chrono::milliseconds(0);
        close_on_exec(socket.native_handle());
        // Answers are whole: nothing is gained by holding back a last
        // short segment until the previous one is acknowledged.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), state)->start();
        accept(state);
    });
}

ErrorOr<void> listen_on(tcp::acceptor& acceptor, std::uint16_t port) {
    auto listening = listen_on_loopback(acceptor, port);
    if (listening.is_error())
        return Error("could not listen on 127.0.0.1:" + std::to_string(port) + ": " + listening.error().message());
    return {};
}

} // namespace

PageServer::PageServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

PageServer::~PageServer() {
    stop();
}

ErrorOr<std::unique_ptr<PageServer>> PageServer::start(Options options) {
    if (!options.files) return Error("the page server has no file table");
    if (options.max_connections == 0) return Error("the page server needs room for at least one connection");
    auto state = std::make_unique<State>();
    auto log = [&](LogLevel level, std::string_view line) {
        if (options.log) options.log(level, line);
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
    if (ec) return Error("could not read the page server's port: " + ec.message());
    if (bound) log(LogLevel::Info, "serving on 127.0.0.1:" + std::to_string(endpoint.port()));

    state->options = std::move(options);
    state->image = FileImage::create(*state->options.files);
    accept(*state);
    state->thread = std::thread([raw = state.get()] { raw->io.run(); });
    return std::unique_ptr<PageServer>(new PageServer(std::move(state)));
}

std::uint16_t PageServer::port() const {
    beast::error_code ec;
    return state_->acceptor.local_endpoint(ec).port();
}

std::size_t PageServer::open_connections() const {
    return state_->open;
}

void PageServer::stop() {
    if (!state_ || !state_->thread.joinable()) return;
    state_->io.stop();
    state_->thread.join();
    // Sessions still queued in the context end when it does; none of them
    // may start another accept on the way out.
    state_->stopped = true;
    // Close the listening socket now, so that a restarted process can take
    // the same port again.
    beast::error_code ec;
    state_->acceptor.close(ec);
}

} // namespace penwold::page_server
