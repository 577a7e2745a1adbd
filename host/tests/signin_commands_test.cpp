#include "commands/registry.h"
#include "signin/sign_in_commands.h"
#include "signin_test_support.h"

#include <gtest/gtest.h>

#include <future>

namespace penwold::signin {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The page's view: begin answers a port number; await, on the task pool,
// answers the query string as a JSON string.
TEST(SignInCommands, BeginThenAwaitThroughTheCommandTable) {
    auto clock = std::make_shared<ManualClock>();
    Options options;
    options.clock = clock;
    options.ports = free_ports(1);
    options.poll_interval = 5ms;
    options.log = [](std::string_view) {};
    RecordingForeground window;
    LoopbackSignIn sign_in(&window, options);
    commands::Registry registry;
    ASSERT_FALSE(register_sign_in_commands(registry, sign_in).is_error());

    auto bind = [&](std::string_view name, commands::Kind kind) -> commands::BoundCommand {
        auto entry = registry.find(name);
        EXPECT_TRUE(entry) << name;
        if (!entry) return {};
        EXPECT_EQ(entry->kind, kind) << name;
        auto bound = entry->decode(commands::Json::object(), commands::Context{});
        EXPECT_FALSE(bound.is_error()) << name;
        return bound.is_error() ? commands::BoundCommand{} : bound.release_value();
    };
    auto begin = bind("begin_sign_in", commands::Kind::Sync);
    // Waiting up to the time limit must never hold the main thread.
    auto await = bind("await_sign_in", commands::Kind::Waiting);
    ASSERT_TRUE(begin && await);

    auto no_wait = await();
    ASSERT_TRUE(no_wait.is_error());
    EXPECT_EQ(no_wait.error().message(), "no sign-in is waiting");

    auto port = begin();
    ASSERT_FALSE(port.is_error()) << port.error().message();
    EXPECT_EQ(port->json(), commands::Json(options.ports[0]));

    auto waiting = std::async(std::launch::async, await);
    // Whatever fails below, the wait gives up before the future is dropped.
    struct GiveUp {
        ManualClock& clock;
        ~GiveUp() { clock.advance(std::chrono::hours(1'000'000)); }
    } give_up{*clock};
    ASSERT_TRUE(get(options.ports[0], "/callback?state=s&code=c"));
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    auto query = waiting.get();
    ASSERT_FALSE(query.is_error()) << query.error().message();
    EXPECT_EQ(query->json(), commands::Json("state=s&code=c"));
}

// At exit the host's sign-in goes first: a wait still holding a worker ends
// at once (the clock never moves here), and a command queued too late finds a
// closed sign-in instead of freed memory.
TEST(SignInCommands, ShuttingDownEndsTheWaitAndRefusesNewListeners) {
    auto clock = std::make_shared<ManualClock>();
    Options options;
    options.clock = clock;
    options.ports = free_ports(1);
    options.poll_interval = 5ms;
    options.log = [](std::string_view) {};
    auto sign_in = std::make_unique<LoopbackSignIn>(nullptr, options);
    commands::Registry registry;
    ASSERT_FALSE(register_sign_in_commands(registry, *sign_in).is_error());
    auto begin = registry.find("begin_sign_in")->decode(commands::Json::object(), commands::Context{}).release_value();
    auto await = registry.find("await_sign_in")->decode(commands::Json::object(), commands::Context{}).release_value();

    ASSERT_FALSE(begin().is_error());
    auto waiting = std::async(std::launch::async, await);
    struct GiveUp {
        ManualClock& clock;
        ~GiveUp() { clock.advance(std::chrono::hours(1'000'000)); }
    } give_up{*clock};
    // Let the wait take the channel before the sign-in goes.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (*sign_in->pending().waiting.with([](std::optional<ResultReceiver>& slot) { return !slot; })) break;
        std::this_thread::sleep_for(1ms);
    }
    sign_in.reset();

    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    auto ended = waiting.get();
    ASSERT_TRUE(ended.is_error());
    EXPECT_EQ(ended.error().message(), "the sign-in was not completed");
    EXPECT_TRUE(port_is_free(options.ports[0]));
    auto late = begin();
    ASSERT_TRUE(late.is_error());
    EXPECT_TRUE(port_is_free(options.ports[0]));
}

} // namespace
} // namespace penwold::signin
