/*
 * Tests how a request finds its handler, from the parts up to the whole. match_pattern compares a
 * path with a pattern and yields the captured parameters, split_target cuts the query from the
 * path, and Router::dispatch chooses a route by verb and path and runs its handler. The handlers
 * note their run in the Calls object handed through dispatch, so a test sees both the reply and
 * who produced it. The outcome is a variant: a Response, MethodNotAllowed when only the path fits,
 * or NoRoute.
 */
#include "http/json_reply.hpp"
#include "http/router.hpp"

#include <gtest/gtest.h>

using namespace penwold::http;

namespace {

TEST(RouterPattern, MatchesWholeSegments) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
        const char* id; // expected {id} when it matches
    };
    // Slashes count exactly: a trailing, doubled or absent leading one makes the match fail. A
    // placeholder takes one non-empty segment, so neither "projects/" nor "projects/a/b" fits
    // {id}. Asking for an id that the pattern doesn't have gives an empty string, as the first row
    // expects.
    const Case cases[] = {
            {"/api/v1/workspace", "/api/v1/workspace", true, ""},
            {"/api/v1/workspace", "/api/v1/workspace/", false, ""},
            {"/api/v1/workspace", "/api/v1//workspace", false, ""},
            {"/api/v1/workspace", "/api/v1/workspaces", false, ""},
            {"/api/v1/workspace", "api/v1/workspace", false, ""},
            {"/api/v1/projects/{id}", "/api/v1/projects/abc-_1", true, "abc-_1"},
            {"/api/v1/projects/{id}", "/api/v1/projects/", false, ""},
            {"/api/v1/projects/{id}", "/api/v1/projects/a/b", false, ""},
            {"/api/v1/projects/{id}/pulse", "/api/v1/projects/p1/pulse", true, "p1"},
            {"/api/v1/projects/{id}/pulse", "/api/v1/projects/p1/other", false, ""},
    };
    for (const auto& c : cases) {
        auto params = match_pattern(c.pattern, c.path);
        EXPECT_EQ(params.has_value(), c.matches) << c.pattern << " vs " << c.path;
        if (params && c.matches) {
            EXPECT_EQ(params->get("id"), c.id) << c.path;
        }
    }
}

TEST(RouterTarget, SplitsAtTheFirstQuestionMark) {
    // The second question mark stays in the query as plain text.
    auto t = split_target("/api/v1/workspace?lean=1&x=?");
    EXPECT_EQ(t.path, "/api/v1/workspace");
    EXPECT_EQ(t.query, "lean=1&x=?");
    auto bare = split_target("/index.html");
    EXPECT_EQ(bare.path, "/index.html");
    EXPECT_EQ(bare.query, "");
}

// The context type the router passes by reference to its handlers; last holds the mark of the
// handler that ran, and stays empty if none did.
struct Calls {
    std::string last;
};

Router<Calls> make_router() {
    Router<Calls> r;
    r.add(Verb::get, "/things", [](Calls& c, const PathParams&) {
        c.last = "list";
        return text_reply(Status::ok, "list");
    });
    r.add(Verb::post, "/things", [](Calls& c, const PathParams&) {
        c.last = "create";
        return text_reply(Status::created, "created");
    });
    r.add(Verb::get, "/things/{id}", [](Calls& c, const PathParams& p) {
        c.last = "one " + p.get("id");
        return text_reply(Status::ok, p.get("id"));
    });
    // Later routes never shadow earlier ones with the same pattern.
    r.add(Verb::get, "/things/{other}", [](Calls& c, const PathParams&) {
        // If this handler ever ran for /things/7, last would read "shadowed" instead of "one 7"
        // and the dispatch test would fail.
        c.last = "shadowed";
        return text_reply(Status::ok, "shadowed");
    });
    return r;
}

TEST(RouterDispatch, PicksByMethodAndPath) {
    auto router = make_router();
    struct Case {
        Verb verb;
        const char* path;
        const char* outcome; // "response", "no-route" or "not-allowed"
        const char* called;
        Status status;
    };
    // No HEAD route is registered, so the HEAD row shows the GET handler answering for it. In the
    // rows without a response the status is only a filler and is not compared.
    const Case cases[] = {
            {Verb::get, "/things", "response", "list", Status::ok},
            {Verb::post, "/things", "response", "create", Status::created},
            {Verb::get, "/things/7", "response", "one 7", Status::ok},
            {Verb::head, "/things/7", "response", "one 7", Status::ok},
            {Verb::delete_, "/things", "not-allowed", "", Status::ok},
            {Verb::post, "/things/7", "not-allowed", "", Status::ok},
            {Verb::get, "/nothing", "no-route", "", Status::ok},
    };
    for (const auto& c : cases) {
        // A fresh object for each row, so a mark left by an earlier row cannot pass for this one.
        Calls calls;
        auto outcome = router.dispatch(c.verb, c.path, calls);
        EXPECT_EQ(calls.last, c.called) << c.path;
        // Wrapped in std::string to compare the text, not the pointers.
        if (std::string(c.outcome) == "response") {
            ASSERT_TRUE(std::holds_alternative<Response>(outcome)) << c.path;
            EXPECT_EQ(std::get<Response>(outcome).result(), c.status) << c.path;
            // The GET handler did write a body, "7", which dispatch must remove for HEAD.
            if (c.verb == Verb::head) EXPECT_TRUE(std::get<Response>(outcome).body().empty());
        } else if (std::string(c.outcome) == "not-allowed") {
            ASSERT_TRUE(std::holds_alternative<MethodNotAllowed>(outcome)) << c.path;
        } else {
            EXPECT_TRUE(std::holds_alternative<NoRoute>(outcome)) << c.path;
        }
    }
    Calls calls;
    auto wrong = router.dispatch(Verb::put, "/things", calls);
    ASSERT_TRUE(std::holds_alternative<MethodNotAllowed>(wrong));
    // The vectors compare in order, so GET must come before POST. HEAD is not listed, although
    // dispatch serves it through GET.
    EXPECT_EQ(std::get<MethodNotAllowed>(wrong).allowed, (std::vector<Verb>{Verb::get, Verb::post}));
}

} // namespace
