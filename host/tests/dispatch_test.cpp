// The command path from a page message to its reply: permissions first,
// exact names, typed arguments, and where bodies run.

#include "bad_utf8.h"
#include "bridge/dispatcher.h"
#include "bridge/shim_source.h"
#include "commands/platform_commands.h"

#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace penwold;
using namespace penwold::commands;

namespace {

// Stands in for the event loop: posted tasks wait until the test drains them.
class QueueMainThread final : public platform::MainThread {
public:
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake_.notify_all();
    }

    // Runs posted tasks until `done` holds (bounded by the number of tasks
    // the test expects, never by a clock).
    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

class RecordingSink final : public PageSink {
public:
    void run_script(std::string script) override {
        std::lock_guard lock(mutex);
        scripts.push_back(std::move(script));
    }
    std::mutex mutex;
    std::vector<std::string> scripts;
};

const Caller main_page{"main", "http://127.0.0.1:5274/"};

struct Fixture {
    Fixture() {
        EXPECT_FALSE((registry.add<std::string, std::int64_t>(
                              "greet", Kind::Sync, {"personName", "times"},
                              [this](const Context&, std::string name, std::int64_t times) -> Result {
                                  ++body_runs;
                                  std::string text;
                                  for (std::int64_t i = 0; i < times; ++i) text += "hello " + name + ";";
                                  return Reply(Json(text));
                              }))
                             .is_error());
        EXPECT_FALSE((registry.add<std::optional<std::string>>(
                              "maybe", Kind::Sync, {"note"},
                              [this](const Context&, std::optional<std::string> note) -> Result {
                                  ++body_runs;
                                  return Reply(note ? Json(*note) : Json(nullptr));
                              }))
                             .is_error());
        EXPECT_FALSE((registry.add<>("where", Kind::Async, {}, [this](const Context&) -> Result {
                         ++body_runs;
                         worker = std::this_thread::get_id();
                         return Reply(Bytes{1, 2, 3});
                     })).is_error());
        EXPECT_FALSE((registry.add<>("fails", Kind::Sync, {}, [this](const Context&) -> Result {
                         ++body_runs;
                         return Error("the disk is full");
                     })).is_error());
    }

    // Sends the message as the top frame's shim does, with the key added.
    ErrorOr<Reply> call(const std::string& message, const Caller& caller = main_page) {
        return call_raw(with_key(message, frame_key), caller);
    }

    static std::string with_key(const std::string& message, const std::string& key) {
        if (message.empty() || message.front() != '{') return message;
        auto rest = message.substr(1);
        return "{\"key\":\"" + key + "\"" + (rest.starts_with("}") ? "" : ",") + rest;
    }

    ErrorOr<Reply> call_raw(const std::string& message, const Caller& caller = main_page) {
        std::optional<Result> answer;
        dispatcher.dispatch(message, caller, [&](Result result) { answer.emplace(std::move(result)); });
        main_thread.run_until([&] { return answer.has_value(); });
        return std::move(*answer);
    }

    Registry registry;
    QueueMainThread main_thread;
    TaskPool pool{2};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::string frame_key = "0123456789abcdef0123456789abcdef";
    bridge::Dispatcher dispatcher{registry, PermissionSet::for_page("http://127.0.0.1:5274/").release_value(),
                                  pool,     main_thread,
                                  sink,     frame_key};
    std::atomic<int> body_runs{0};
    std::thread::id worker;
};

} // namespace

TEST(Dispatch, AnswersOrRefusesBeforeTheBodyRuns) {
    struct Case {
        const char* message;
        const char* expected_error; // nullptr: success
        const char* expected_json;
        int body_runs;
    } cases[] = {
            {R"({"cmd":"greet","args":{"personName":"Ada","times":2}})", nullptr, R"("hello Ada;hello Ada;")", 1},
            // Whole floats are integers as far as JavaScript is concerned.
            {R"({"cmd":"greet","args":{"personName":"Ada","times":1.0}})", nullptr, R"("hello Ada;")", 1},
            {R"({"cmd":"greet","args":{"personName":"Ada"}})", "missing argument `times` for command `greet`", nullptr,
             0},
            {R"({"cmd":"greet","args":{"person_name":"Ada","times":1}})",
             "missing argument `personName` for command `greet`", nullptr, 0},
            {R"({"cmd":"greet","args":{"personName":7,"times":1}})",
             "invalid argument `personName` for command `greet`: expected a string", nullptr, 0},
            {R"({"cmd":"greet","args":{"personName":"Ada","times":1.5}})",
             "invalid argument `times` for command `greet`: expected an integer", nullptr, 0},
            {R"({"cmd":"greet","args":[1,2]})", "invalid arguments for command `greet`: expected an object", nullptr,
             0},
            {R"({"cmd":"maybe","args":{}})", nullptr, "null", 1},
            {R"({"cmd":"maybe"})", nullptr, "null", 1},
            {R"({"cmd":"maybe","args":{"note":null}})", nullptr, "null", 1},
            {R"({"cmd":"maybe","args":{"note":"x"}})", nullptr, R"("x")", 1},
            {R"({"cmd":"fails"})", "the disk is full", nullptr, 1},
            {R"({"cmd":"Greet","args":{"personName":"Ada","times":1}})", "unknown command `Greet`", nullptr, 0},
            {R"({"cmd":"greet ","args":{"personName":"Ada","times":1}})", "unknown command `greet `", nullptr, 0},
            {R"({"cmd":""})", "the bridge message names no command", nullptr, 0},
            {R"({})", "the bridge message names no command", nullptr, 0},
            {R"(not json)", "the bridge message is not a JSON object", nullptr, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        Fixture fixture;
        auto result = fixture.call(test.message);
        if (test.expected_error) {
            ASSERT_TRUE(result.is_error());
            EXPECT_EQ(result.error().message(), test.expected_error);
        } else {
            ASSERT_FALSE(result.is_error()) << result.error().message();
            EXPECT_EQ(result.value().json().dump(), test.expected_json);
        }
        EXPECT_EQ(fixture.body_runs.load(), test.body_runs);
    }
}

TEST(Dispatch, AMessageThatIsNotUtf8TextNeverReachesACommand) {
    for (const auto& bad : fixtures::bad_utf8_sequences) {
        SCOPED_TRACE(bad.name);
        Fixture fixture;
        auto result = fixture.call(std::string(R"({"cmd":"greet","args":{"personName":"A )") + bad.bytes +
                                   R"( Writer","times":1}})");
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "the bridge message is not valid UTF-8 text");
        EXPECT_EQ(fixture.body_runs.load(), 0);
    }
}

TEST(Dispatch, OnlyThePagesOwnOriginInTheMainWindowMayInvoke) {
    struct Case {
        Caller caller;
        bool allowed;
    } cases[] = {
            {{"main", "http://127.0.0.1:5274/"}, true},
            {{"main", "http://127.0.0.1:5274/any/route?x=1#y"}, true},
            // Another local server, on any other port or name, is someone else.
            {{"main", "http://127.0.0.1:5275/"}, false},
            {{"main", "http://127.0.0.1:40123/"}, false},
            {{"main", "http://127.0.0.1/"}, false},
            {{"main", "http://localhost:5274/"}, false},
            {{"main", "http://[::1]:5274/"}, false},
            {{"settings", "http://127.0.0.1:5274/"}, false},
            {{"", "http://127.0.0.1:5274/"}, false},
            {{"main", "https://127.0.0.1:5274/"}, false},
            {{"main", "http://127.0.0.2:5274/"}, false},
            {{"main", "http://example.com/"}, false},
            {{"main", "http://127.0.0.1.example.com:5274/"}, false},
            // The part before '@' is a user name, not the host.
            {{"main", "http://127.0.0.1:5274@example.com/"}, false},
            {{"main", "file:///home/writer/index.html"}, false},
            {{"main", "about:blank"}, false},
            {{"main", ""}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.caller.window_label + " " + test.caller.page_url);
        Fixture fixture;
        auto result = fixture.call(R"({"cmd":"greet","args":{"personName":"Ada","times":1}})", test.caller);
        EXPECT_EQ(!result.is_error(), test.allowed);
        EXPECT_EQ(fixture.body_runs.load(), test.allowed ? 1 : 0);
        if (!test.allowed)
            EXPECT_NE(result.error().message().find("not allowed"), std::string::npos) << result.error().message();
    }
}

TEST(Dispatch, TheAllowedOriginIsThePagesWithItsPort) {
    struct Case {
        const char* page;
        const char* caller;
        bool allowed;
    } cases[] = {
            {"http://127.0.0.1:5277/", "http://127.0.0.1:5277/x", true},
            {"http://127.0.0.1:5277/", "http://127.0.0.1:5274/", false},
            // A development page: its own origin, default port written or not.
            {"http://localhost:5173/src/", "http://localhost:5173/", true},
            {"http://LOCALHOST:5173/", "http://localhost:5173/", true},
            {"http://localhost:5173/", "http://127.0.0.1:5173/", false},
            {"https://dev.example.test/", "https://dev.example.test:443/a", true},
            {"https://dev.example.test/", "http://dev.example.test/", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.page) + " <- " + test.caller);
        auto permissions = PermissionSet::for_page(test.page);
        ASSERT_FALSE(permissions.is_error()) << permissions.error().message();
        EXPECT_EQ(!permissions->check(Caller{"main", test.caller}, "greet").is_error(), test.allowed);
    }
    for (auto bad : {"", "not a url", "file:///tmp/index.html"})
        EXPECT_TRUE(PermissionSet::for_page(bad).is_error()) << bad;
}

TEST(Dispatch, AMessageWithoutTheTopFramesKeyRunsNothing) {
    // What a foreign subframe can post: the window's URL is still the page's,
    // but the message lacks the key only the top frame's shim holds.
    const std::string greet = R"({"cmd":"greet","args":{"personName":"Ada","times":1}})";
    struct Case {
        const char* name;
        std::string message;
    } cases[] = {
            {"no key", greet},
            {"a wrong key", Fixture::with_key(greet, "fedcba9876543210fedcba9876543210")},
            {"a prefix of the key", Fixture::with_key(greet, "0123456789abcdef")},
            {"an empty key", Fixture::with_key(greet, "")},
            {"a key that is not text", R"({"key":12,"cmd":"greet","args":{"personName":"Ada","times":1}})"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Fixture fixture;
        auto result = fixture.call_raw(test.message);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "command `greet` is not allowed from this frame");
        EXPECT_EQ(fixture.body_runs.load(), 0);
    }
}

TEST(Dispatch, EachLaunchHasItsOwnKeyInsideTheShim) {
    auto first = bridge::new_frame_key();
    auto second = bridge::new_frame_key();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
    auto script = bridge::shim_with_frame_key(first);
    EXPECT_EQ(script.find(bridge::frame_key_placeholder), std::string::npos);
    EXPECT_NE(script.find("'" + first + "'"), std::string::npos);
}

TEST(Dispatch, PermissionIsCheckedBeforeTheNameIsLookedUp) {
    Fixture fixture;
    auto result = fixture.call(R"({"cmd":"no_such_command"})", Caller{"main", "http://example.com/"});
    ASSERT_TRUE(result.is_error());
    EXPECT_NE(result.error().message().find("not allowed"), std::string::npos);
}

TEST(Dispatch, AsyncBodiesRunOnThePoolAndAnswerOnTheMainThread) {
    Fixture fixture;
    std::optional<Result> answer;
    std::thread::id answered_on;
    fixture.dispatcher.dispatch(Fixture::with_key(R"({"cmd":"where"})", fixture.frame_key), main_page,
                                [&](Result result) {
                                    answered_on = std::this_thread::get_id();
                                    answer.emplace(std::move(result));
                                });
    fixture.main_thread.run_until([&] { return answer.has_value(); });
    ASSERT_FALSE(answer->is_error());
    ASSERT_TRUE(answer->value().is_bytes());
    EXPECT_EQ(answer->value().bytes(), (Bytes{1, 2, 3}));
    EXPECT_NE(fixture.worker, std::this_thread::get_id());
    EXPECT_EQ(answered_on, std::this_thread::get_id());
}

// A wait of minutes (the sign-in's) must leave every worker free: with one
// worker, an ordinary command still answers while the wait goes on.
TEST(Dispatch, AWaitingBodyHoldsNoWorker) {
    Registry registry;
    std::mutex mutex;
    std::condition_variable released_changed;
    bool released = false;
    ASSERT_FALSE(registry.add<>("wait", Kind::Waiting, {},
                                [&](const Context&) -> Result {
                                    std::unique_lock lock(mutex);
                                    released_changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
                                    return Reply(Json(released ? "released" : "timed out"));
                                })
                         .is_error());
    ASSERT_FALSE(registry.add<>("quick", Kind::Async, {}, [](const Context&) -> Result { return Reply(Json("quick")); })
                         .is_error());
    QueueMainThread main_thread;
    TaskPool pool(1);
    const std::string key = "0123456789abcdef0123456789abcdef";
    bridge::Dispatcher dispatcher(registry, PermissionSet::for_page("http://127.0.0.1:5274/").release_value(), pool,
                                  main_thread, std::make_shared<RecordingSink>(), key);

    std::optional<Result> waited, quick;
    dispatcher.dispatch(Fixture::with_key(R"({"cmd":"wait"})", key), main_page,
                        [&](Result result) { waited.emplace(std::move(result)); });
    dispatcher.dispatch(Fixture::with_key(R"({"cmd":"quick"})", key), main_page,
                        [&](Result result) { quick.emplace(std::move(result)); });
    main_thread.run_until([&] { return quick.has_value(); });
    EXPECT_FALSE(waited.has_value());
    ASSERT_FALSE(quick->is_error());
    EXPECT_EQ(quick->value().json(), Json("quick"));

    {
        std::lock_guard lock(mutex);
        released = true;
    }
    released_changed.notify_all();
    main_thread.run_until([&] { return waited.has_value(); });
    ASSERT_FALSE(waited->is_error());
    EXPECT_EQ(waited->value().json(), Json("released"));
}

TEST(Registry, RefusesADuplicateNameAndKeepsTheFirst) {
    Registry registry;
    ASSERT_FALSE(registry.add<>("open_url", Kind::Sync, {}, [](const Context&) -> Result { return Reply(Json(1)); })
                         .is_error());
    auto second = registry.add<>("open_url", Kind::Async, {}, [](const Context&) -> Result { return Reply(Json(2)); });
    ASSERT_TRUE(second.is_error());
    EXPECT_EQ(second.error().message(), "the command `open_url` is already registered");
    EXPECT_EQ(registry.find("open_url")->kind, Kind::Sync);
}

TEST(Arguments, BytesHeadersAndChannelsDecodeStrictly) {
    Context context{main_page, nullptr};
    struct Case {
        const char* json;
        bool bytes_ok;
        bool headers_ok;
        bool channel_ok;
    } cases[] = {
            {"[0, 255, 7]", true, false, false},
            {"[256]", false, false, false},
            {"[-1]", false, false, false},
            {"[1.5]", false, false, false},
            {R"([["Accept","text/plain"],["X-A",""]])", false, true, false},
            {R"([["Accept"]])", false, false, false},
            {R"([["Accept", 1]])", false, false, false},
            {R"("__CHANNEL__:42")", false, false, true},
            {R"("__CHANNEL__:")", false, false, false},
            {R"("__CHANNEL__:4x")", false, false, false},
            {R"("42")", false, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.json);
        auto value = Json::parse(test.json);
        EXPECT_EQ(ArgumentDecoder<Bytes>::decode(value, context).has_value(), test.bytes_ok);
        EXPECT_EQ(ArgumentDecoder<HeaderList>::decode(value, context).has_value(), test.headers_ok);
        EXPECT_EQ(ArgumentDecoder<Channel>::decode(value, context).has_value(), test.channel_ok);
    }
}

TEST(Channel, NumbersMessagesAndEndsWithTheMarker) {
    auto sink = std::make_shared<RecordingSink>();
    Channel channel(9, sink);
    Channel copy = channel; // copies share the numbering
    channel.send(Json{{"step", "a"}});
    copy.send(Json("b"));
    channel.end();
    ASSERT_EQ(sink->scripts.size(), 3u);
    EXPECT_NE(sink->scripts[0].find(R"(__channelMessage(9,{"index":0,"message":{"step":"a"}}))"), std::string::npos)
            << sink->scripts[0];
    EXPECT_NE(sink->scripts[1].find(R"({"index":1,"message":"b"})"), std::string::npos);
    EXPECT_NE(sink->scripts[2].find(R"({"end":true,"index":2})"), std::string::npos) << sink->scripts[2];
}

TEST(Events, DeliversToMatchingTargetsUntilUnlistened) {
    auto sink = std::make_shared<RecordingSink>();
    EventBus events(sink);
    auto any = events.listen("font-panel-picked", "*", 11);
    auto main_only = events.listen("font-panel-picked", "main", 12);
    events.listen("font-panel-picked", "other", 13);
    events.listen("something-else", "*", 14);

    events.emit("font-panel-picked", "main", Json("Garamond"));
    ASSERT_EQ(sink->scripts.size(), 2u);
    EXPECT_NE(sink->scripts[0].find("__runCallback(11,"), std::string::npos);
    EXPECT_NE(sink->scripts[1].find("__runCallback(12,"), std::string::npos);
    EXPECT_NE(sink->scripts[0].find(R"("payload":"Garamond")"), std::string::npos);

    events.unlisten("font-panel-picked", any);
    events.unlisten("something-else", main_only); // wrong event name: no effect
    sink->scripts.clear();
    events.emit("font-panel-picked", "main", Json("Bembo"));
    ASSERT_EQ(sink->scripts.size(), 1u);
    EXPECT_NE(sink->scripts[0].find("__runCallback(12,"), std::string::npos);
}

TEST(LogLine, ValidatesTheLevelAndKeepsThePageLocation) {
    Registry registry;
    PlatformServices services;
    ASSERT_FALSE(register_platform_commands(registry, services).is_error());
    for (std::int64_t level : {0, 6, -3}) {
        auto bound = registry.find("log_line")
                             ->decode(Json{{"level", level}, {"message", "x"}}, Context{main_page, nullptr});
        ASSERT_FALSE(bound.is_error());
        auto result = bound.value()();
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "unknown log level " + std::to_string(level));
    }
    EXPECT_EQ(format_page_log_line("session: token length 32", std::string("boot@main.ts:10:4"), std::nullopt,
                                   std::nullopt, std::nullopt),
              "[boot@main.ts:10:4] session: token length 32");
    EXPECT_EQ(format_page_log_line("loaded", std::nullopt, std::string("app.ts"), 12, Json{{"ms", 40}}),
              "[app.ts:12] loaded ms=40");
}

TEST(PlatformCommands, OnlyTheIssuesCommandsAreRegistered) {
    Registry registry;
    PlatformServices services;
    ASSERT_FALSE(register_platform_commands(registry, services).is_error());
    for (auto name :
         {"http_request_open", "http_request_send", "http_body_read", "http_request_cancel", "http_body_cancel",
          "open_url", "reveal_file", "save_export", "event_listen", "event_unlisten", "log_line", "restart_process"})
        EXPECT_TRUE(registry.contains(name)) << name;
    for (auto name :
         {"begin_sign_in", "await_sign_in", "store_refresh_token", "read_refresh_token", "clear_refresh_token",
          "local_font_faces", "local_font_face_data", "open_font_panel", "test_binary_reply"})
        EXPECT_FALSE(registry.contains(name)) << name;
}

TEST(OpenUrl, OnlyHttpAndHttpsReachTheOpener) {
    struct RecordingOpener final : commands::UrlOpener {
        ErrorOr<void> open_url(const std::string& url) override {
            opened.push_back(url);
            return {};
        }
        ErrorOr<void> reveal_file(const std::filesystem::path& path) override {
            revealed.push_back(path);
            return {};
        }
        std::vector<std::string> opened;
        std::vector<std::filesystem::path> revealed;
    } opener;
    Registry registry;
    PlatformServices services;
    services.opener = &opener;
    ASSERT_FALSE(register_platform_commands(registry, services).is_error());
    auto run = [&](const char* command, Json arguments) {
        auto bound = registry.find(command)->decode(arguments, Context{main_page, nullptr});
        return bound.is_error() ? Result(bound.release_error()) : bound.value()();
    };
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
            {"https://penwold.example/changelog", true},
            {"http://127.0.0.1:5290/terms", true},
            {"file:///etc/passwd", false},
            {"javascript:alert(1)", false},
            {"--help", false},
            {"mailto:writer@example.com", false},
            {"https://exa mple.com/", false},
            {"", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url);
        opener.opened.clear();
        auto result = run("open_url", Json{{"url", test.url}});
        EXPECT_EQ(!result.is_error(), test.opened);
        EXPECT_EQ(opener.opened.size(), test.opened ? 1u : 0u);
    }
    EXPECT_TRUE(run("reveal_file", Json{{"path", "relative/file.pdf"}}).is_error());
    EXPECT_FALSE(run("reveal_file", Json{{"path", "/home/writer/Book.pdf"}}).is_error());
    EXPECT_EQ(opener.revealed, (std::vector<std::filesystem::path>{"/home/writer/Book.pdf"}));
}
