// The listener's handling of connections: several requests on one
// connection, the go-ahead for clients that ask before sending a body, and
// refusals of requests it cannot parse or that are too large.

#include "http_client.hpp"
#include "service_process.hpp"

#include <gtest/gtest.h>

using namespace penwold::testing;

namespace {

// The search resumes one character after each hit, not after the whole needle, so overlapping hits
// would be counted too. The needles used below cannot overlap themselves.
std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

TEST(Connections, HowTheListenerAnswers) {
    TempFolder data;
    ServiceProcess service({data.path()});
    const std::string host = "Host: " + service.authority() + "\r\n";
    const std::string get = "GET /.well-known/openid-configuration HTTP/1.1\r\n" + host;
    const std::string body = R"({"name":"x","kind":"fiction"})";

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> expected; // in the reply, in this order
        std::size_t final_replies;         // final (non-1xx) status lines
    };
    // In the HTTP/1.0 case a complete second request follows the first in the same bytes, and its
    // single final reply shows that it went unanswered. The oversized case sends only headers and
    // no body byte, so the 413 has to come from the declared Content-Length.
    const Case cases[] = {
            {"two requests on one kept-alive connection",
             get + "\r\n" + get + "Connection: close\r\n\r\n",
             {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"},
             2},
            {"HTTP/1.0 closes after one reply",
             "GET /.well-known/openid-configuration HTTP/1.0\r\n" + host + "\r\n" + get + "\r\n",
             {"HTTP/1.0 200 OK"},
             1},
            {"go-ahead before the body",
             "POST /api/v1/projects HTTP/1.1\r\n" + host +
                     "Expect: 100-continue\r\nConnection: close\r\n"
                     "Content-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body,
             {"HTTP/1.1 100 Continue", "HTTP/1.1 401 Unauthorized"},
             1},
            {"malformed request line", "NOT HTTP AT ALL\r\n\r\n", {"HTTP/1.1 400 Bad Request"}, 1},
            {"body over the limit",
             "POST /api/v1/projects HTTP/1.1\r\n" + host + "Content-Length: 999999999\r\n\r\n",
             {"HTTP/1.1 413 Payload Too Large"},
             1},
    };
    for (const auto& c : cases) {
        std::string reply = raw_exchange(service.port(), c.bytes);
        std::size_t at = 0;
        for (const auto& part : c.expected) {
            auto found = reply.find(part, at);
            ASSERT_NE(found, std::string::npos) << c.what << ": " << part << " in\n" << reply;
            // Moving past the match makes a repeated entry need a reply of its own: the two
            // "HTTP/1.1 200 OK" entries cannot both match the first status line.
            at = found + part.size();
        }
        // Interim replies also start with "HTTP/1.", so they are subtracted. The go-ahead case has
        // two status lines, 100 and 401, which gives 2 - 1 = 1 final reply.
        EXPECT_EQ(count(reply, "HTTP/1.") - count(reply, " 100 Continue"), c.final_replies) << c.what << "\n" << reply;
    }
}

} // namespace
