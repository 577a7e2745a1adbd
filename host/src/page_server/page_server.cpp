#include "page_server/page_server.h"

#include "page_server/request_handler.h"
#include "base/loopback_socket.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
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
    static std::unique_ptr<FileImage> create(const FileTable& table)
    {
        int fd = memfd_create("penwold-pages", MFD_CLOEXEC);
        if (fd < 0)
            return nullptr;
        auto image = std::unique_ptr<FileImage>(new FileImage(fd));
        off_t offset = 0;
        for (const auto& file : table.files()) {
            if (file.bytes.size() < sendfile_threshold)
                continue;
            std::size_t written = 0;
            while (written < file.bytes.size()) {
                auto n = ::pwrite(fd, file.bytes.data() + written, file.bytes.size() - written, offset + static_cast<off_t>(written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return nullptr; // no room: answers fall back to plain writes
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
    std::optional<off_t> offset_of(std::span<const unsigned char> bytes) const
    {
        if (bytes.size() < sendfile_threshold)
            return std::nullopt;
        auto found = offsets_.find(bytes.data());
        if (found == offsets_.end())
            return std::nullopt;
        return found->second;
    }

private:
    explicit FileImage(int fd) : fd_(fd) {}
    int fd_;
    std::unordered_map<const unsigned char*, off_t> offsets_;
};

} // namespace

struct PageServer::State {
    Options options;
    std::unique_ptr<FileImage> image;
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
    std::thread thread;
};

namespace {

// One connection: read a request, answer it, repeat while the client keeps
// the connection alive. Everything runs on the server's single thread.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Options& options, const FileImage* image)
        : stream_(std::move(socket))
        , options_(options)
        , image_(image)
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

    template<typename Body>
    void fill(http::response<Body>& response, const Response& page)
    {
        response.version(request_.version());
        response.result(static_cast<http::status>(page.status));
        response.set(http::field::content_type, std::string(page.content_type));
        if (!options_.content_security_policy.empty())
            response.set("Content-Security-Policy", options_.content_security_policy);
        response.keep_alive(request_.keep_alive());
        response.content_length(page.body.size());
    }

    void on_read(beast::error_code ec)
    {
        if (ec) {
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        Response page = respond(*options_.files, std::string_view(request_.target().data(), request_.target().size()));
        bool head = request_.method() == http::verb::head;
        auto offset = image_ && !head ? image_->offset_of(page.body) : std::nullopt;
        if (offset) {
            // The head from here, the body by the kernel from the image, corked
            // so that the head leaves in the same segment as the body's start.
            cork(true);
            header_ = {};
            fill(header_, page);
            http::async_write(stream_, header_,
                [self = shared_from_this(), offset = *offset, size = page.body.size()](beast::error_code ec, std::size_t) {
                    if (ec)
                        return;
                    self->send_file(offset, size);
                });
            return;
        }
        // The bytes are the built-in table's own, alive for the whole process:
        // the response points at them instead of copying each file per request.
        response_ = {};
        fill(response_, page);
        if (!head)
            response_.body() = { reinterpret_cast<const char*>(page.body.data()), page.body.size() };
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // A failed send (the web view went away) is not worth anything more.
            if (ec)
                return;
            self->next();
        });
    }

    void send_file(off_t offset, std::size_t remaining)
    {
        auto& socket = stream_.socket();
        beast::error_code ec;
        socket.native_non_blocking(true, ec);
        while (remaining > 0) {
            auto sent = ::sendfile(socket.native_handle(), image_->fd(), &offset, remaining);
            if (sent > 0) {
                remaining -= static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                socket.async_wait(tcp::socket::wait_write, [self = shared_from_this(), offset, remaining](beast::error_code ec) {
                    if (!ec)
                        self->send_file(offset, remaining);
                });
                return;
            }
            return; // the client went away
        }
        cork(false);
        next();
    }

    void cork(bool on)
    {
        int value = on ? 1 : 0;
        ::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
    }

    // After an answer: the next request on a kept-alive connection, else close.
    void next()
    {
        if (!request_.keep_alive()) {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
        read();
    }

    beast::tcp_stream stream_;
    const Options& options_;
    const FileImage* image_;
    beast::flat_buffer buffer_;
    http::request<http::empty_body> request_;
    http::response<http::span_body<const char>> response_;
    http::response<http::empty_body> header_;
};

void accept(PageServer::State& state)
{
    state.acceptor.async_accept([&state](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            close_on_exec(socket.native_handle());
            // Answers are whole: nothing is gained by holding back a last
            // short segment until the previous one is acknowledged.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), state.options, state.image.get())->start();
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
    state->image = FileImage::create(*state->options.files);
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
