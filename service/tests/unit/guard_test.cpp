/*
 * Tests the request guard through the three calls it consists of. parse_origin turns configured
 * text into a normalised origin, make_guard_policy combines that origin with the bind address and
 * port, and guard_request judges one request against the resulting policy. An empty result lets
 * the request pass; otherwise the result is the refusal reply, and its status tells which check
 * spoke: misdirected_request for the Host header, forbidden for the origin of a write that carries
 * a cookie. The tests share no state, as each builds its own policy.
 */
#include "http/guard.hpp"

#include <gtest/gtest.h>

using namespace penwold::http;

namespace {

// The target is fixed because only the verb and headers vary in these tests. set() replaces, so a
// header name listed twice would keep only its last value. The 11 means HTTP/1.1.
Request request(Verb verb, std::initializer_list<std::pair<const char*, const char*>> headers) {
    Request r{verb, "/api/v1/projects", 11};
    for (const auto& [name, value] : headers) r.set(name, value);
    return r;
}

TEST(ParseOrigin, AcceptsOriginsOnly) {
    struct Case {
        const char* text;
        const char* normalised; // nullptr when refused
    };
    // Normalising lower-cases the scheme and host, drops a lone trailing slash and drops the
    // scheme's default port, 443 for https and 80 for http. A port that is empty or above 65535
    // refuses the whole text, as do a path, a user part and another scheme.
    const Case cases[] = {
            {"http://127.0.0.1:5290", "http://127.0.0.1:5290"},
            {"HTTP://LocalHost:5290/", "http://localhost:5290"},
            {"https://penwold.example:443", "https://penwold.example"},
            {"http://penwold.example:80", "http://penwold.example"},
            {"http://[::1]:8080", "http://[::1]:8080"},
            {"http://host:", nullptr},
            {"http://host:99999", nullptr},
            {"http://host/path", nullptr},
            {"http://user@host", nullptr},
            {"ftp://host", nullptr},
            {"null", nullptr},
            {"", nullptr},
    };
    for (const auto& c : cases) {
        auto o = parse_origin(c.text);
        if (c.normalised) {
            // ASSERT rather than EXPECT, since the next line dereferences the optional.
            ASSERT_TRUE(o) << c.text;
            EXPECT_EQ(o->text(), c.normalised) << c.text;
        } else {
            EXPECT_FALSE(o) << c.text;
        }
    }
}

TEST(HostCheck, LoopbackAcceptsOnlyOurNames) {
    // The bound port, 40000, differs from the origin's 5290 on purpose, so the rows show which
    // port each host name may go with.
    auto policy = make_guard_policy(*parse_origin("http://127.0.0.1:5290"), "127.0.0.1", 40000);
    ASSERT_TRUE(policy.check_host);
    struct Case {
        const char* host; // nullptr: no Host header
        bool accepted;
    };
    const Case cases[] = {
            {"127.0.0.1:5290", true},  // the public origin
            {"127.0.0.1:40000", true}, // the port actually bound
            {"localhost:40000", true},
            {"LOCALHOST:40000", true},
            {"[::1]:40000", true},
            {"localhost:5290", false},        // not the configured name, not the bound port
            {"127.0.0.1", false},             // port 80 is not ours
            {"attacker.example:5290", false}, // DNS rebinding
            {"127.0.0.1.attacker.example:40000", false},
            {nullptr, false},
    };
    for (const auto& c : cases) {
        Request r{Verb::get, "/", 11};
        if (c.host) r.set(beast_http::field::host, c.host);
        auto refusal = guard_request(policy, r);
        EXPECT_EQ(!refusal, c.accepted) << (c.host ? c.host : "(none)");
        if (refusal) {
            EXPECT_EQ(refusal->result(), Status::misdirected_request);
        }
    }
}

TEST(HostCheck, DefaultPortOriginAndNonLoopbackBinding) {
    // A loopback bind keeps the Host check on even though the origin is a public name. The
    // origin's port is the https default, so the name passes bare or with :443, but not with :80.
    auto behind_proxy = make_guard_policy(*parse_origin("https://penwold.example"), "127.0.0.1", 5290);
    for (const char* host : {"penwold.example", "penwold.example:443", "Penwold.Example"})
        EXPECT_FALSE(guard_request(behind_proxy, request(Verb::get, {{"Host", host}}))) << host;
    EXPECT_TRUE(guard_request(behind_proxy, request(Verb::get, {{"Host", "penwold.example:80"}})));

    auto public_bind = make_guard_policy(*parse_origin("https://penwold.example"), "0.0.0.0", 5290);
    EXPECT_FALSE(public_bind.check_host);
    EXPECT_FALSE(guard_request(public_bind, request(Verb::get, {{"Host", "anything.example"}})));
}

TEST(OriginCheck, RefusesForeignCookieWrites) {
    auto policy = make_guard_policy(*parse_origin("http://127.0.0.1:5290"), "127.0.0.1", 5290);
    struct Case {
        const char* what;
        Request request;
        bool refused;
    };
    // Each Host is valid here, so a refusal can only come from the origin check. It takes a
    // writing verb, a cookie and a foreign source together; the rows lacking the cookie or the
    // write pass. "null" counts as foreign, and so does another port on the same address, 5274
    // against 5290. Without an Origin header, Sec-Fetch-Site decides.
    const Case cases[] = {
            {"foreign origin with cookie",
             request(Verb::post, {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Origin", "http://evil.example"}}),
             true},
            {"opaque origin with cookie",
             request(Verb::post, {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Origin", "null"}}), true},
            {"other loopback port with cookie",
             request(Verb::put, {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Origin", "http://127.0.0.1:5274"}}),
             true},
            {"cross-site without origin",
             request(Verb::post, {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Sec-Fetch-Site", "cross-site"}}),
             true},
            {"own origin with cookie",
             request(Verb::post, {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Origin", "http://127.0.0.1:5290"}}),
             false},
            {"localhost name of the bound port",
             request(Verb::delete_,
                     {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Origin", "http://localhost:5290"}}),
             false},
            {"foreign origin without cookie (bearer only)",
             request(Verb::post, {{"Host", "127.0.0.1:5290"}, {"Origin", "http://evil.example"}}), false},
            {"foreign origin reading",
             request(Verb::get, {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Origin", "http://evil.example"}}),
             false},
            {"no origin, same-origin fetch",
             request(Verb::post, {{"Host", "127.0.0.1:5290"}, {"Cookie", "s=1"}, {"Sec-Fetch-Site", "same-origin"}}),
             false},
    };
    for (const auto& c : cases) {
        auto refusal = guard_request(policy, c.request);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.what;
        if (refusal) EXPECT_EQ(refusal->result(), Status::forbidden) << c.what;
    }
}

} // namespace
