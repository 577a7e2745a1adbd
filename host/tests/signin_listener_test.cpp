/*
 * Drives the loopback sign-in through real local connections: begin_sign_in opens a listener, HTTP
 * requests go to its port, and await_sign_in returns the query of the redirect that completes it.
 * Begin has to come first, because it places the receiver that await takes out of the pending
 * slot; a further await then finds nothing. The wait blocks, so the tests run it in the background
 * while their own thread sends requests. Time limits follow a manual clock, so they cannot run out
 * unless a test advances it.
 */
#include "signin/listener.h"
#include "signin/loopback_sign_in.h"
#include "signin_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace penwold::signin {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Long enough for a loaded machine, never reached by a passing test.
constexpr auto guard = 20s;

// Holds what the sign-ins under test point into. The fixture's members outlive the locals of a
// test body, so a sign-in is destroyed before the foreground and log it uses.
class SignInTest : public ::testing::Test {
protected:
    // The 5 ms poll lets a listener notice a stop or a clock change quickly. The log callback
    // captures the fixture, so these options must not be used beyond it.
    Options options_for(std::vector<std::uint16_t> ports) {
        Options options;
        options.ports = std::move(ports);
        options.poll_interval = 5ms;
        options.receive_timeout = 2s;
        options.clock = clock;
        options.log = [this](std::string_view line) { log.add(line); };
        return options;
    }

    std::unique_ptr<LoopbackSignIn> make(std::vector<std::uint16_t> ports) {
        return std::make_unique<LoopbackSignIn>(&foreground, options_for(std::move(ports)));
    }

    // Captures the sign-in by reference, so it must stay alive until the wait has ended.
    BackgroundWait await_in_background(LoopbackSignIn& sign_in) {
        return BackgroundWait(clock, [&sign_in] { return sign_in.await_sign_in(); });
    }

    // Folds success and failure into one string, so that a single comparison covers both and a
    // mismatch prints the actual error.
    static std::string text_of(const ErrorOr<std::string>& result) {
        return result.is_error() ? "error: " + result.error().message() : result.value();
    }

    // Shared with the sign-ins and the background waits, so one advance is seen by all of them.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RecordingForeground foreground;
    LogLines log;
};

// The query is returned exactly as sent, percent-encoding included. `code=` or `error=` counts
// after the first `?` alone: /code=c has no query, and /error=x/callback?state=s has one that
// holds just the state.
TEST(CompletingQuery, KeepsTheQueryOnlyWhenItHoldsCodeOrError) {
    struct Case {
        std::string_view target;
        std::optional<std::string> query;
    };
    const Case cases[] = {
            {"/callback?state=s&code=c", "state=s&code=c"},
            {"/somewhere/else?error=access_denied&state=s", "error=access_denied&state=s"},
            {"/?code=a%2Fb%20c&state=x%3D", "code=a%2Fb%20c&state=x%3D"},
            // Everything after the first `?`, later ones included.
            {"/callback?state=a?b&code=c", "state=a?b&code=c"},
            {"/favicon.ico", std::nullopt},
            {"/callback?state=s", std::nullopt},
            {"/code=c", std::nullopt},
            {"/error=x/callback?state=s", std::nullopt},
            {"/callback?", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(completing_query(c.target), c.query) << c.target;
}

TEST_F(SignInTest, TakesTheFirstFreePortInOrder) {
    auto ports = free_ports(3);
    // Keeps the first port bound until the test ends, so begin_sign_in has to move on to ports[1].
    PortHolder taken(ports[0]);
    auto sign_in = make(ports);

    auto port = sign_in->begin_sign_in();
    ASSERT_FALSE(port.is_error()) << port.error().message();
    EXPECT_EQ(*port, ports[1]);
    EXPECT_TRUE(log.contains("sign-in listener on 127.0.0.1:" + std::to_string(ports[1])));
}

TEST_F(SignInTest, NoFreePortNamesEveryPortAndTheLastError) {
    auto ports = free_ports(2);
    PortHolder first(ports[0]);
    PortHolder second(ports[1]);
    auto sign_in = make(ports);

    auto port = sign_in->begin_sign_in();
    ASSERT_TRUE(port.is_error());
    EXPECT_EQ(port.error().message(),
              "no callback port is free. Penwold needs one of [" + std::to_string(ports[0]) + ", " +
                      std::to_string(ports[1]) +
                      "] to receive the sign-in, and every one of them is in use: Address already in use");
    // A failed begin leaves no receiver behind, so this returns at once and can be called on the
    // test's own thread.
    EXPECT_EQ(text_of(sign_in->await_sign_in()), "error: no sign-in is waiting");
}

// Requests reach the listener in order; the last one completes the wait.
TEST_F(SignInTest, OnlyAQueryWithCodeOrErrorCompletesTheWait) {
    struct Case {
        std::string name;
        std::vector<std::string> ignored; // each answered 404
        std::string redirect;
        std::string query;
    };
    const Case cases[] = {
            {"site icon first", {"/favicon.ico"}, "/callback?state=s&code=c", "state=s&code=c"},
            {"error on another path", {}, "/other/path?error=access_denied&state=s", "error=access_denied&state=s"},
            {"no query, state only, code in the path",
             {"/callback", "/callback?state=s", "/code=c"},
             "/callback?code=c&state=s",
             "code=c&state=s"},
            {"encoding untouched", {}, "/callback?code=a%2Fb%2B%3D&state=%7E", "code=a%2Fb%2B%3D&state=%7E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window, sign-in and port for each case, so the raise count starts at zero and no
        // earlier listener can answer.
        RecordingForeground window;
        LoopbackSignIn sign_in(&window, options_for(free_ports(1)));
        auto port = sign_in.begin_sign_in();
        ASSERT_FALSE(port.is_error()) << port.error().message();
        auto waiting = await_in_background(sign_in);

        for (const auto& target : c.ignored) {
            auto answer = get(*port, target);
            ASSERT_TRUE(answer) << target;
            EXPECT_EQ(answer->status, 404u) << target;
            EXPECT_EQ(answer->body, "") << target;
            // The 404 has already been received here, so the listener has dealt with the request
            // and the wait is still open.
            EXPECT_FALSE(waiting.ended()) << target;
        }
        // Ignored requests must not bring the window forward; that is left to the redirect.
        EXPECT_EQ(window.requests.load(), 0);

        auto answer = get(*port, c.redirect);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200u);
        EXPECT_EQ(answer->content_type, "text/html; charset=utf-8");
        EXPECT_NE(answer->body.find("<title>Signed in to Penwold</title>"), std::string::npos);
        EXPECT_NE(answer->body.find("You're signed in."), std::string::npos);
        EXPECT_NE(answer->body.find("Penwold is ready — you can close this tab."), std::string::npos);
        // Self-contained: the page loads nothing from anywhere.
        EXPECT_EQ(answer->body.find("://"), std::string::npos);

        ASSERT_TRUE(waiting.ready_within(guard));
        EXPECT_EQ(waiting.answer(), c.query);
        EXPECT_TRUE(window.raised_once());
        // The listener is gone once it has its redirect.
        EXPECT_FALSE(get(*port, c.redirect));
    }
}

TEST_F(SignInTest, AwaitWithNothingToWaitFor) {
    auto sign_in = make(free_ports(1));
    EXPECT_EQ(text_of(sign_in->await_sign_in()), "error: no sign-in is waiting");

    // The first wait takes the listener's channel; a second finds nothing.
    auto port = sign_in->begin_sign_in();
    ASSERT_FALSE(port.is_error());
    auto first = await_in_background(*sign_in);
    // Polls for up to about two seconds (2000 tries, 1 ms apart) until the background wait has
    // emptied the slot. Without this the call below could take the receiver itself and block this
    // thread, which still has to send the redirect.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        auto taken = sign_in->pending().waiting.with([](std::optional<ResultReceiver>& slot) { return !slot; });
        if (*taken) break;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(text_of(sign_in->await_sign_in()), "error: no sign-in is waiting");
    ASSERT_TRUE(get(*port, "/callback?code=c"));
    ASSERT_TRUE(first.ready_within(guard));
    EXPECT_EQ(first.answer(), "code=c");
}

TEST_F(SignInTest, ASecondBeginStopsTheFirstListener) {
    auto ports = free_ports(2);
    auto sign_in = make(ports);

    auto first_port = sign_in->begin_sign_in();
    ASSERT_FALSE(first_port.is_error());
    auto first_wait = await_in_background(*sign_in);
    // Make sure the first wait holds the first listener's channel.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (*sign_in->pending().waiting.with([](std::optional<ResultReceiver>& slot) { return !slot; })) break;
        std::this_thread::sleep_for(1ms);
    }

    auto second_port = sign_in->begin_sign_in();
    ASSERT_FALSE(second_port.is_error());
    // The second listener gets ports[1] because the first still holds ports[0] while the new one
    // binds. Stopping the old listener first could hand out the same port again.
    EXPECT_EQ(*first_port, ports[0]);
    EXPECT_EQ(*second_port, ports[1]);

    // The clock never moves: only the stop flag can end the first listener.
    ASSERT_TRUE(first_wait.ready_within(guard));
    EXPECT_EQ(first_wait.answer(), "error: the sign-in was not completed");
    // Checked without polling, so the listener has to release its port before the wait is told
    // that it ended.
    EXPECT_TRUE(port_is_free(*first_port));
    EXPECT_TRUE(log.contains("sign-in listener on 127.0.0.1:" + std::to_string(*first_port) +
                             " closed without a redirect"));
    EXPECT_FALSE(get(*first_port, "/callback?state=old&code=old"));

    // The slot now holds the second listener's receiver, so this wait gets the new answer and
    // nothing from the first sign-in.
    auto second_wait = await_in_background(*sign_in);
    auto answer = get(*second_port, "/callback?state=new&code=new");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    ASSERT_TRUE(second_wait.ready_within(guard));
    EXPECT_EQ(second_wait.answer(), "state=new&code=new");
    EXPECT_TRUE(foreground.raised_once());
    EXPECT_FALSE(log.contains("sign-in listener on 127.0.0.1:" + std::to_string(*second_port) +
                              " closed without a redirect"));
}

// The sign-in starts the writer's browser while the listener waits; a
// program started then must not keep the callback port once the listener
// has closed.
TEST_F(SignInTest, ProgramsStartedDuringTheWaitDoNotKeepThePort) {
    auto sign_in = make(free_ports(1));
    auto port = sign_in->begin_sign_in();
    ASSERT_FALSE(port.is_error());
    auto waiting = await_in_background(*sign_in);
    // The reply shows that the listener is up and has handled a connection before the child
    // starts. The request carries no query, so the wait goes on.
    ASSERT_TRUE(get(*port, "/favicon.ico"));

    pid_t child = 0;
    char sleep_program[] = "sleep";
    char seconds[] = "60";
    char* arguments[] = {sleep_program, seconds, nullptr};
    // A spawned program inherits each descriptor that is not marked close-on-exec. This one sleeps
    // for 60 seconds, so an inherited listening socket would still hold the port at the final
    // check.
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, arguments, environ), 0);
    // Runs on every way out of the test, a failed ASSERT included, so neither the sleeping child
    // nor a zombie is left behind.
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};

    ASSERT_TRUE(get(*port, "/callback?code=c"));
    ASSERT_TRUE(waiting.ready_within(guard));
    EXPECT_EQ(waiting.answer(), "code=c");
    EXPECT_TRUE(port_is_free(*port));
}

TEST_F(SignInTest, GivingUpAfterTheTimeLimits) {
    struct Case {
        std::string name;
        std::chrono::milliseconds listener_timeout;
        std::chrono::milliseconds await_timeout;
        bool listener_gives_up;
    };
    // The clock moves in steps of 301 s, just past the 300 s limit. Even 100 steps make 30100 s, a
    // little over 8 hours, so the 100 hour limit is never reached and it is clear which side gave
    // up.
    const Case cases[] = {
            {"the wait gives up first", std::chrono::hours(100), 300s, false},
            {"the listener gives up first", 300s, std::chrono::hours(100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Collects the lines of one case, so a closing line from an earlier case cannot match.
        // Declared before the sign-in whose log callback refers to it, so it is destroyed after
        // it.
        LogLines lines;
        auto options = options_for(free_ports(1));
        options.listener_timeout = c.listener_timeout;
        options.await_timeout = c.await_timeout;
        options.log = [&lines](std::string_view line) { lines.add(line); };
        LoopbackSignIn sign_in(&foreground, options);

        auto port = sign_in.begin_sign_in();
        ASSERT_FALSE(port.is_error());
        auto waiting = await_in_background(sign_in);
        // Push the clock past the shorter limit until the wait notices; the
        // longer one stays far out of reach.
        for (int step = 0; step < 100 && !waiting.ready_within(20ms); ++step) clock->advance(301s);
        ASSERT_TRUE(waiting.ready_within(guard));
        // The answer is the same whichever side gives up; the log line and the state of the port
        // tell the two cases apart.
        EXPECT_EQ(waiting.answer(), "error: the sign-in was not completed");

        auto closed_line = "sign-in listener on 127.0.0.1:" + std::to_string(*port) + " closed without a redirect";
        if (c.listener_gives_up) {
            EXPECT_TRUE(lines.contains(closed_line));
            EXPECT_TRUE(port_is_free(*port));
        } else {
            // The listener still answers; only the wait is over.
            auto answer = get(*port, "/favicon.ico");
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 404u);
            EXPECT_FALSE(lines.contains(closed_line));
        }
    }
}

// begin_sign_in fills two slots, one with the receiver for the wait and one with the means to stop
// the listener. If either cannot be used it must fail and also stop the listener it has just
// opened, or the port would stay taken with nobody able to close it.
TEST_F(SignInTest, ABrokenSlotAnswersPoisonedAndLeavesNoListenerBehind) {
    enum class Broken { Waiting, Stop };
    struct Case {
        std::string name;
        Broken broken;
        std::string await_answer;
    };
    const Case cases[] = {
            {"waiting slot", Broken::Waiting, "error: sign-in state poisoned"},
            // The channel was placed, but the listener was stopped at once.
            {"stop slot", Broken::Stop, "error: the sign-in was not completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ports = free_ports(1);
        auto sign_in = make(ports);
        // An exception thrown inside `with` marks the slot as poisoned and then reaches the
        // caller, so it is caught here. Later uses of that slot report the error that this test
        // expects.
        auto poison = [](auto& slot) {
            try {
                (void)slot.with([](auto&) { throw std::runtime_error("failed while holding the lock"); });
            } catch (const std::runtime_error&) {}
        };
        if (c.broken == Broken::Waiting)
            poison(sign_in->pending().waiting);
        else
            poison(sign_in->pending().stop);

        auto port = sign_in->begin_sign_in();
        ASSERT_TRUE(port.is_error());
        EXPECT_EQ(port.error().message(), "sign-in state poisoned");
        // Run in the background although it should end at once, so that a wait that hangs fails at
        // the guard instead of blocking the test thread.
        auto waiting = await_in_background(*sign_in);
        ASSERT_TRUE(waiting.ready_within(guard));
        EXPECT_EQ(waiting.answer(), c.await_answer);
        // The clock never moves, so only begin_sign_in itself can have
        // stopped the listener nobody could reach any more.
        EXPECT_TRUE(eventually([&] { return port_is_free(ports[0]); }));
    }
}

} // namespace
} // namespace penwold::signin
