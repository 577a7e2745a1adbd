// Uses the real callback ports 5280 to 5283: registered to run alone.

#include "signin/loopback_sign_in.h"
#include "signin_test_support.h"

#include <gtest/gtest.h>

namespace penwold::signin {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Leaves options.ports alone, so the sign-in uses its default callback ports, which are what these
// tests are about.
Options quiet_options(std::shared_ptr<ManualClock> clock) {
    Options options;
    options.clock = std::move(clock);
    options.log = [](std::string_view) {};
    return options;
}

TEST(SignInOnTheCallbackPorts, WithTheFirstPortTakenTheNextOneAnswers) {
    PortHolder taken(5280);
    auto clock = std::make_shared<ManualClock>();
    RecordingForeground window;
    LoopbackSignIn sign_in(&window, quiet_options(clock));

    auto port = sign_in.begin_sign_in();
    ASSERT_FALSE(port.is_error()) << port.error().message();
    EXPECT_EQ(*port, 5281);

    // await_sign_in blocks until the redirect arrives, and this thread has to send that redirect,
    // so the wait runs in the background. It can start now because begin_sign_in has already
    // succeeded.
    BackgroundWait waiting(clock, [&] { return sign_in.await_sign_in(); });
    auto answer = get(*port, "/callback?state=s&code=c");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    ASSERT_TRUE(waiting.ready_within(20s));
    EXPECT_EQ(waiting.answer(), "state=s&code=c");
    EXPECT_TRUE(window.raised_once());
}

// The four holders keep their ports until the test ends, so begin_sign_in runs out of candidates.
// The message lists the ports in the order tried and ends with the system's text for the failed
// bind. No redirect can arrive, so no foreground is passed.
TEST(SignInOnTheCallbackPorts, AllFourTaken) {
    PortHolder a(5280), b(5281), c(5282), d(5283);
    LoopbackSignIn sign_in(nullptr, quiet_options(std::make_shared<ManualClock>()));

    auto port = sign_in.begin_sign_in();
    ASSERT_TRUE(port.is_error());
    EXPECT_EQ(port.error().message(),
              "no callback port is free. Penwold needs one of [5280, 5281, 5282, 5283] to receive the sign-in, "
              "and every one of them is in use: Address already in use");
}

} // namespace
} // namespace penwold::signin
