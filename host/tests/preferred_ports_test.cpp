// The real preferred ports: this binary runs alone (RUN_SERIAL).

#include "page_server/page_server.h"
#include "page_server_fixture.h"

#include <gtest/gtest.h>

using namespace penwold::page_server;
using namespace penwold::testing;

namespace {

// These tests need the preferred ports for themselves.
testing::AssertionResult ports_are_free() {
    for (std::uint16_t port : preferred_ports) {
        try {
            OccupiedPort probe(port, Reuse::Yes);
        } catch (const std::exception&) {
            return testing::AssertionFailure()
                   << "127.0.0.1:" << port << " is taken by another program; stop it and run again";
        }
    }
    return testing::AssertionSuccess();
}

} // namespace

TEST(PreferredPorts, TakenFirstPortMovesTheServerToTheNext) {
    ASSERT_TRUE(ports_are_free());
    // Bound like the page server binds (SO_REUSEADDR), so connections of an
    // earlier run still in TIME_WAIT on 5274 cannot fail the set-up; the
    // listening socket keeps the port taken all the same.
    OccupiedPort taken(5274, Reuse::Yes);
    std::vector<std::string> lines;
    Options options;
    options.files = &sample_table;
    options.log = [&](LogLevel, std::string_view line) { lines.emplace_back(line); };
    auto server = PageServer::start(std::move(options));
    ASSERT_FALSE(server.is_error()) << server.error().message();
    EXPECT_EQ(server.value()->port(), 5275);
    EXPECT_EQ(lines, std::vector<std::string>{"serving on 127.0.0.1:5275"});
    EXPECT_EQ(http_get(5275, "/").status, 200u);
}

TEST(PreferredPorts, AllFourTakenGivesAnEphemeralPortAndTheWarning) {
    ASSERT_TRUE(ports_are_free());
    OccupiedPort a(5274, Reuse::Yes), b(5275, Reuse::Yes), c(5276, Reuse::Yes), d(5277, Reuse::Yes);
    std::vector<std::pair<LogLevel, std::string>> lines;
    Options options;
    options.files = &sample_table;
    options.log = [&](LogLevel level, std::string_view line) { lines.emplace_back(level, line); };
    auto server = PageServer::start(std::move(options));
    ASSERT_FALSE(server.is_error()) << server.error().message();
    auto port = server.value()->port();
    EXPECT_TRUE(port < 5274 || port > 5277) << port;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::Warn);
    EXPECT_EQ(lines[0].second, "every preferred port is busy; falling back to an ephemeral one. This launch gets a "
                               "fresh origin, so the sign-in will "
                               "not be remembered.");
    EXPECT_EQ(http_get(port, "/").status, 200u);
}
