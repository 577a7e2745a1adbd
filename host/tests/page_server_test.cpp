#include "page_server/page_server.h"
#include "page_server/request_handler.h"
#include "page_server_fixture.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace penwold;
using namespace penwold::page_server;
using namespace penwold::testing;

namespace {

// Builds the string from pointer and length, not from a terminated C string, so a zero byte in a
// body would not cut the comparison short.
std::string text_of(std::span<const unsigned char> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

// Pins the routing rules without a socket. The target is expected to lose its query, fragment and
// leading slashes before the lookup: "///assets/app.js?v=2#x" must find assets/app.js, while
// "/?/assets/app.css" has the bare path "/" and so gets the page. A fallback still answers 200
// with the type of the page, not that of the path asked for.
TEST(PageRequests, ServeTheTableExactlyAndFallBackToThePage) {
    const std::string page = "<!doctype html><title>Penwold</title>";
    struct Case {
        const char* target;
        const FileTable* table;
        int status;
        const char* content_type;
        std::string body;
    } cases[] = {
            {"/", &sample_table, 200, "text/html; charset=utf-8", page},
            {"", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/index.html?x=1", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/assets/app.css", &sample_table, 200, "text/css; charset=utf-8", "body{margin:0}"},
            {"//assets/app.css", &sample_table, 200, "text/css; charset=utf-8", "body{margin:0}"},
            {"///assets/app.js?v=2#x", &sample_table, 200, "text/javascript; charset=utf-8", "console.log(1)"},
            {"/assets/chunk.mjs", &sample_table, 200, "text/javascript; charset=utf-8", "export{}"},
            // Unknown paths and folders get the page: it routes itself.
            {"/projects/42/chapter", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/assets", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/assets/", &sample_table, 200, "text/html; charset=utf-8", page},
            // Exact table paths only: no decoding, no dot segments.
            {"/assets/app%2Ecss", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/assets/../index.html", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/./assets/app.css", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/ASSETS/APP.CSS", &sample_table, 200, "text/html; charset=utf-8", page},
            {"/?/assets/app.css", &sample_table, 200, "text/html; charset=utf-8", page},
            // Without the page there is nothing to fall back to.
            {"/", &table_without_index, 404, "text/plain; charset=utf-8", "not found"},
            {"/elsewhere", &table_without_index, 404, "text/plain; charset=utf-8", "not found"},
            {"/assets/app.css", &table_without_index, 200, "text/css; charset=utf-8", "body{margin:0}"},
    };
    for (const auto& test : cases) {
        // The expectations below do not stop the loop, so the trace is what tells which target a
        // failure belongs to.
        SCOPED_TRACE(test.target);
        auto response = respond(*test.table, test.target);
        EXPECT_EQ(response.status, test.status);
        EXPECT_EQ(response.content_type, test.content_type);
        EXPECT_EQ(text_of(response.body), test.body);
    }
}

// The extension must match whole and in lower case: "font.woff" does not pass as woff2, and
// "UPPER.CSS" is not CSS. In "assets.v2/file" the dot belongs to the folder, so the file counts as
// having no extension. Whatever is not known becomes application/octet-stream.
TEST(PageRequests, ContentTypesComeFromTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
            {"index.html", "text/html; charset=utf-8"},
            {"a/b.js", "text/javascript; charset=utf-8"},
            {"a/b.mjs", "text/javascript; charset=utf-8"},
            {"a.css", "text/css; charset=utf-8"},
            {"a.json", "application/json"},
            {"logo.svg", "image/svg+xml"},
            {"icon.png", "image/png"},
            {"font.woff2", "font/woff2"},
            {"font.woff", "application/octet-stream"},
            {"README", "application/octet-stream"},
            {"UPPER.CSS", "application/octet-stream"},
            {"assets.v2/file", "application/octet-stream"},
            {"archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& test : cases) EXPECT_EQ(content_type_for(test.path), test.type) << test.path;
}

TEST(PageServer, FallsBackPortByPortThenToAnEphemeralOneWithTheWarning) {
    // These two stay bound for the whole test, which is what makes their ports busy for the
    // server.
    OccupiedPort first;
    OccupiedPort second;
    // Bound only to learn a usable port number. The number is copied before the acceptor closes,
    // and closing it is what lets the server take that port in the first case.
    OccupiedPort free_probe;
    auto free_port = free_probe.port;
    free_probe.acceptor.close();

    struct Line {
        LogLevel level;
        std::string text;
    };
    struct Case {
        std::vector<std::uint16_t> ports;
        std::optional<std::uint16_t> expected_port; // nullopt: any ephemeral one
        bool warns;
    } cases[] = {
            {{first.port, free_port}, free_port, false},
            {{first.port, second.port}, std::nullopt, true},
    };
    for (const auto& test : cases) {
        // Declared before the server, so it is destroyed after it: the log callback below holds a
        // reference to this vector.
        std::vector<Line> lines;
        Options options;
        options.files = &sample_table;
        options.ports = test.ports;
        options.log = [&](LogLevel level, std::string_view text) { lines.push_back({level, std::string(text)}); };
        auto server = PageServer::start(std::move(options));
        ASSERT_FALSE(server.is_error()) << server.error().message();
        auto port = server.value()->port();
        // Exactly one line is expected in both cases, so the warning stands in place of the
        // "serving on" line and does not come in addition to it. It has to be an ASSERT, since
        // lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        if (test.expected_port) {
            EXPECT_EQ(port, *test.expected_port);
            EXPECT_EQ(lines[0].level, LogLevel::Info);
            EXPECT_EQ(lines[0].text, "serving on 127.0.0.1:" + std::to_string(port));
        } else {
            // An ephemeral port cannot be predicted, so the test only checks that it is neither of
            // the two held ones.
            EXPECT_NE(port, first.port);
            EXPECT_NE(port, second.port);
            EXPECT_EQ(lines[0].level, LogLevel::Warn);
            EXPECT_EQ(lines[0].text, busy_ports_warning);
        }
        // Shows that the reported port is the one that really answers, not just a number handed
        // back.
        EXPECT_EQ(http_get(port, "/").status, 200u);
    }
}

TEST(PageServer, AnswersOverHttpWithTheTypeAndThePolicy) {
    Options options;
    options.files = &sample_table;
    // Left unset, the ports default to the preferred ones. The empty list sends the server
    // straight to an ephemeral port, so this test needs no fixed port to be free.
    options.ports = {};
    options.content_security_policy = "default-src 'self'";
    auto server = PageServer::start(std::move(options));
    ASSERT_FALSE(server.is_error()) << server.error().message();
    auto port = server.value()->port();

    auto page = http_get(port, "/index.html?x=1");
    EXPECT_EQ(page.status, 200u);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.policy, "default-src 'self'");
    EXPECT_EQ(page.body, "<!doctype html><title>Penwold</title>");

    auto style = http_get(port, "//assets/app.css");
    EXPECT_EQ(style.content_type, "text/css; charset=utf-8");
    EXPECT_EQ(style.body, "body{margin:0}");

    // A client that vanishes mid-request does not stop the server.
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        // The empty line that ends an HTTP header is missing, so the server is still waiting for
        // the rest when the socket closes at the end of this block.
        boost::asio::write(socket, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n")));
    }
    EXPECT_EQ(http_get(port, "/anything").status, 200u);

    // Must come before the rebind. Reuse::Yes only gets past finished connections in TIME_WAIT; a
    // socket still listening would make the OccupiedPort constructor throw.
    server.value()->stop();
    OccupiedPort reuse(port, Reuse::Yes); // the port is free again once stopped
    EXPECT_EQ(reuse.port, port);
}

// The 404 of a table without index.html, seen through a real connection: status and text must come
// through unchanged.
TEST(PageServer, MissingPageAnswersNotFound) {
    Options options;
    options.files = &table_without_index;
    options.ports = {};
    auto server = PageServer::start(std::move(options));
    ASSERT_FALSE(server.is_error());
    auto answer = http_get(server.value()->port(), "/");
    EXPECT_EQ(answer.status, 404u);
    EXPECT_EQ(answer.body, "not found");
}

TEST(PageServer, ProgramsStartedByTheHostDoNotInheritThePort) {
    Options options;
    options.files = &sample_table;
    options.ports = {};
    auto server = PageServer::start(std::move(options));
    ASSERT_FALSE(server.is_error());
    auto port = server.value()->port();
    ASSERT_EQ(http_get(port, "/").status, 200u); // a served connection was accepted too

    // The web view's helper processes and the opener are started like this.
    pid_t child = 0;
    // Writable arrays, because posix_spawnp takes its arguments as char* and a string literal does
    // not convert to that.
    char program[] = "sleep";
    char duration[] = "600";
    char* argv[] = {program, duration, nullptr};
    // No file actions are passed, so the child keeps every descriptor of this process that is not
    // marked close-on-exec. That is how a leaked listening or accepted socket would show.
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    // Closes the host's own sockets while the child still runs, so from here only a copy in the
    // child could keep the port taken.
    server.value()->stop();
    // The kernel lets the spawning thread go on before the child has closed
    // its close-on-exec descriptors, so the port may stay taken for a moment
    // even when nothing leaked. A leaked socket keeps it taken for the
    // child's whole life (600 s), so a short wait still tells the two apart.
    bool rebound = false;
    std::string why;
    // At most 200 tries with 10 ms between them, about two seconds in all, which is far below the
    // 600 s the child would sleep.
    for (int attempt = 0; attempt < 200 && !rebound; ++attempt) {
        try {
            OccupiedPort again(port, Reuse::Yes);
            rebound = true;
        } catch (const std::exception& error) {
            why = error.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The child is ended and reaped before the expectation is checked, so no sleeping process or
    // zombie is left behind whatever the result.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(rebound) << "the child kept port " << port << ": " << why;
}

namespace {

// Bigger than the size from which answers leave through sendfile, and not a
// multiple of any buffer size, with bytes that show a shifted or cut copy.
const std::string large_script = [] {
    std::string text;
    for (int i = 0; text.size() < 700 * 1024 + 13; ++i)
        text += "var line" + std::to_string(i) + "=" + std::to_string(i * 7919 % 1000003) + ";\n";
    return text;
}();
// Has to stay below large_script: globals of one source file are initialised in the order they are
// written, and bytes_of needs the finished text.
const BuiltFile large_files[] = {
        {"assets/big.js", bytes_of(large_script)},
        {"assets/small.css", bytes_of("p{}")},
        {"index.html", bytes_of("<!doctype html>")},
};
const FileTable large_table{std::span<const BuiltFile>(large_files)};

} // namespace

TEST(PageServer, LargeFilesArriveWholeOnAKeptAliveConnectionBetweenSmallOnes) {
    Options options;
    options.files = &large_table;
    options.ports = {};
    options.content_security_policy = "default-src 'self'";
    auto server = PageServer::start(std::move(options));
    ASSERT_FALSE(server.is_error()) << server.error().message();

    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect({boost::asio::ip::make_address("127.0.0.1"), server.value()->port()});
    // Shared by all the calls of ask. A read may take in more bytes than one answer needs, and the
    // surplus has to be there for the next parse.
    beast::flat_buffer buffer;
    auto ask = [&](http::verb verb, const char* target) {
        // 11 means HTTP/1.1, where a connection stays open unless one side asks to close it.
        http::request<http::empty_body> request(verb, target, 11);
        request.set(http::field::host, "127.0.0.1");
        http::write(stream, request);
        http::response_parser<http::string_body> parser;
        parser.body_limit(8 * 1024 * 1024);
        // A HEAD answer states the length of the body but sends none. Without skip the read would
        // wait for bytes that never come.
        if (verb == http::verb::head) parser.skip(true);
        http::read(stream, buffer, parser);
        return parser.release();
    };

    // Large, small, large again and a HEAD, all on one connection: each answer
    // ends exactly where its length says, or the next one would not parse.
    for (int round = 0; round < 2; ++round) {
        auto big = ask(http::verb::get, "/assets/big.js");
        EXPECT_EQ(big.result_int(), 200u);
        EXPECT_EQ(big[http::field::content_type], "text/javascript; charset=utf-8");
        EXPECT_EQ(big["Content-Security-Policy"], "default-src 'self'");
        EXPECT_EQ(big.body().size(), large_script.size());
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two texts
        // of 700 KB.
        EXPECT_TRUE(big.body() == large_script) << "the large file came back altered";
        auto small = ask(http::verb::get, "/assets/small.css");
        EXPECT_EQ(small.body(), "p{}");
    }
    auto head = ask(http::verb::head, "/assets/big.js");
    EXPECT_EQ(head[http::field::content_length], std::to_string(large_script.size()));
    EXPECT_TRUE(head.body().empty());
    // Asked after the HEAD on purpose: had the server sent a body there, its bytes would be parsed
    // as the start of this answer.
    auto page = ask(http::verb::get, "/");
    EXPECT_EQ(page.body(), "<!doctype html>");
}
