// Attacks on the host's page server: slow and silent clients, a flood of
// half-sent requests, requests with bodies, and a process out of file
// descriptors. Every wait here is bounded; none depends on the real ports.

#include "page_server/page_server.h"
#include "page_server_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace penwold;
using namespace penwold::page_server;
using namespace penwold::testing;
using namespace std::chrono_literals;

namespace {

// A plain client socket, so a test can send exactly the bytes it wants.
class RawClient {
public:
    // A failed socket or connect leaves fd_ at -1 instead of throwing, so a test asks connected()
    // before it relies on the client.
    explicit RawClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source is left at -1, so its destructor closes nothing and each descriptor keeps one
    // owner. The vectors of clients below depend on this, since they move their elements when they
    // grow.
    RawClient(RawClient&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    RawClient(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // The result is dropped; a connection the server has already closed shows up in the next read.
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the whole
    // test process.
    void send(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Everything the server sends until it closes the connection, or until
    // `limit` has passed; `closed` tells which.
    std::string read_until_closed(std::chrono::milliseconds limit, bool& closed) {
        std::string received;
        closed = false;
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Worked out afresh on each turn, so many small reads cannot stretch the wait past the
            // limit. The cast drops fractions: less than one millisecond left counts as zero.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return received;
            pollfd entry{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the clock decides. poll
            // ignores a negative descriptor, so an unconnected client waits out the limit and
            // returns an empty string.
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            auto n = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed.
            if (n <= 0) {
                closed = true;
                return received;
            }
            received.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Reads until `marker` has arrived (or the limit passes).
    std::string read_until(std::string_view marker, std::chrono::milliseconds limit) {
        std::string received;
        auto end = std::chrono::steady_clock::now() + limit;
        // The search covers all the text so far, so a marker split between two reads is still
        // found. The result may run on past the marker, or lack it after a close or a timeout, so
        // the caller has to look for it again.
        while (received.find(marker) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            auto n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
        return received;
    }

private:
    int fd_{-1};
};

struct Server {
    // The file table and the ports are set here, whatever the test put in its options. A
    // constructor cannot use a fatal assertion, so a failed start is recorded and leaves server
    // null; each test asserts on it before port() dereferences it.
    explicit Server(Options options) {
        options.files = &sample_table;
        options.ports = {};
        auto started = PageServer::start(std::move(options));
        if (started.is_error())
            ADD_FAILURE() << started.error().message();
        else
            server = started.release_value();
    }
    std::uint16_t port() const { return server->port(); }
    std::unique_ptr<PageServer> server;
};

const std::string page = "<!doctype html><title>Penwold</title>";

} // namespace

TEST(PageServerAttacks, SilentAndHalfSentRequestsAreClosedAtTheirDeadline) {
    Options options;
    options.idle_timeout = 300ms;
    options.header_timeout = 300ms;
    Server server(options);
    ASSERT_TRUE(server.server);

    // The cases stall at different points: before any request, inside the head, inside a body with
    // 10 of its 100 announced bytes sent, and after a full exchange on a connection that HTTP/1.1
    // keeps open by default.
    struct Case {
        const char* name;
        std::string sent;
    } cases[] = {
            {"nothing at all", ""},
            {"half a head", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
            {"a head and part of its body",
             "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n0123456789"},
            {"one answered request, then silence", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        client.send(test.sent);
        bool closed = false;
        client.read_until_closed(5s, closed);
        EXPECT_TRUE(closed) << "the connection was still open after 5 s";
    }
}

TEST(PageServerAttacks, AFloodOfHalfSentRequestsStaysUnderTheCapAndThePageStillLoads) {
    Options options;
    options.max_connections = 8;
    options.idle_timeout = 400ms;
    options.header_timeout = 400ms;
    Server server(options);
    ASSERT_TRUE(server.server);

    // These clients stay open until the test ends, so it is the server's deadline, not a departing
    // client, that frees a place.
    std::vector<RawClient> flood;
    for (int i = 0; i < 200; ++i) {
        flood.emplace_back(server.port());
        flood.back().send("GET / HTTP/1.1\r\nHost: x\r\n");
    }
    std::size_t most = 0;
    for (int i = 0; i < 20; ++i) {
        // Twenty samples 10 ms apart cover about 200 ms, half of the 400 ms deadline. The check
        // for more than zero keeps a count that never moves from passing as a respected cap.
        most = std::max(most, server.server->open_connections());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LE(most, 8u);
    EXPECT_GT(most, 0u);

    // The web view's own request gets through once the deadlines clear the
    // way: each round of eight half-sent requests lasts one header deadline.
    RawClient viewer(server.port());
    ASSERT_TRUE(viewer.connected());
    viewer.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    bool closed = false;
    // 200 clients at eight a round make 25 rounds, and 25 times 400 ms is about 10 s, so 30 s is
    // enough even if the viewer is served last.
    auto answer = viewer.read_until_closed(30s, closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 80);
    EXPECT_NE(answer.find(page), std::string::npos);
}

TEST(PageServerAttacks, RequestsWithBodiesAreReadAndAnswered) {
    Options options;
    options.body_limit = 1024;
    Server server(options);
    ASSERT_TRUE(server.server);

    struct Case {
        const char* name;
        std::string request;
        const char* status_line;
        bool answers_with_page;
    } cases[] = {
            {"POST with a body", "POST /api HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n{\"a\":\"bcd\"}",
             "HTTP/1.1 405", false},
            {"PUT with a chunked body",
             "PUT / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 405",
             false},
            {"DELETE without a body", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405", false},
            {"OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405", false},
            {"GET with a body", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 200", true},
            {"GET with a chunked body",
             "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 200",
             true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        // The body is taken off the connection: a second request right behind
        // it on the same connection is answered too.
        client.send(test.request + "GET /assets/app.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        bool closed = false;
        auto answer = client.read_until_closed(5s, closed);
        ASSERT_FALSE(answer.empty()) << "an empty reply";
        // rfind from position 0 can match only at the very start, so the status has to belong to
        // the first answer and not to the one behind it.
        EXPECT_EQ(answer.rfind(test.status_line, 0), 0u) << answer.substr(0, 80);
        if (!test.answers_with_page) {
            EXPECT_NE(answer.find("Allow: GET, HEAD\r\n"), std::string::npos) << answer;
            EXPECT_NE(answer.find("method not allowed"), std::string::npos);
        } else {
            EXPECT_NE(answer.find(page), std::string::npos);
        }
        // If a body such as hello were left unread, its bytes would run into the next request line
        // and spoil it.
        EXPECT_NE(answer.find("body{margin:0}"), std::string::npos) << "the request behind it went unanswered";
    }

    // Over the limit: refused with a status, then the connection closes.
    RawClient big(server.port());
    // Only 4,096 of the 100,000 announced bytes are sent, so the refusal has to come without the
    // whole body.
    big.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(4096, 'x'));
    bool closed = false;
    auto answer = big.read_until_closed(5s, closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 80);
    EXPECT_TRUE(closed);
}

TEST(PageServerAttacks, OutOfDescriptorsTheAcceptLoopBacksOffAndSaysSoRarely) {
    // The log callback refers to both of these, so they are declared before the server: locals are
    // destroyed in reverse order and the server goes first.
    std::mutex mutex;
    std::vector<std::string> lines;
    Options options;
    options.accept_error_log_interval = 10s;
    options.log = [&](LogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        if (line.find("accept") != std::string_view::npos) lines.emplace_back(line);
    };
    Server server(options);
    ASSERT_TRUE(server.server);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for a few more descriptors only, then take them all with clients:
    // their connections wait in the backlog and every accept fails (EMFILE).
    int highest = ::dup(0);
    ASSERT_GE(highest, 0);
    ::close(highest);
    rlimit tight = saved;
    // dup gives the lowest free number, and the limit is one above the highest number allowed. If
    // dup gave 12, the limit is 20 and only 12 to 19 can still be opened, by clients and server
    // together, since they share the process.
    tight.rlim_cur = static_cast<rlim_t>(highest + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<RawClient> clients;
    for (int i = 0; i < 16; ++i) {
        RawClient client(server.port());
        if (!client.connected()) break;
        client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        clients.push_back(std::move(client));
    }
    std::vector<int> filler;
    // Takes whatever numbers remain, because a single spare one would let an accept succeed.
    for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(1500ms);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& usage) {
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    auto busy = std::chrono::duration_cast<std::chrono::milliseconds>(cpu(after) - cpu(before));

    // Descriptors and limit are given back before the checks: a failing ASSERT returns at once and
    // would leave the lowered limit to later tests.
    for (int fd : filler) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);

    // A loop that retries at once burns the whole 1.5 s; one that waits, a
    // few milliseconds.
    EXPECT_LT(busy.count(), 300) << "the accept loop spun";
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(lines.size(), 1u) << "one line per interval, however often accept fails";
        EXPECT_NE(lines[0].find("cannot accept a connection"), std::string::npos) << lines[0];
    }

    // With descriptors back, the waiting clients are served.
    ASSERT_FALSE(clients.empty());
    // The last client to connect has the others ahead of it. Its request keeps the connection
    // open, so the wait is for the page and not for a close.
    auto answer = clients.back().read_until(page, 5s);
    EXPECT_NE(answer.find(page), std::string::npos) << "the server did not recover";
}
