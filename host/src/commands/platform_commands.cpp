/*
 * Binds the page's command names to the host services behind them. Each handler checks its
 * arguments, passes them to one service and wraps the outcome as a Reply, while TRY sends a
 * failure back to the page as the command's error. An HTTP exchange runs across several commands:
 * open gives a request id, send trades it for the head and a body id, and repeated reads drain the
 * body. Event subscriptions likewise return an id that is needed to end them.
 */
#include "commands/platform_commands.h"

#include "log/log.h"

namespace penwold::commands {

namespace {

// Headers become an array of [name, value] pairs and not an object, so their order and repeated
// names survive; two Set-Cookie headers stay two entries. bodyRid is the id the page passes to
// http_body_read and http_body_cancel.
Json head_to_json(const HttpHead& head) {
    Json headers = Json::array();
    for (const auto& [name, value] : head.headers) headers.push_back(Json::array({name, value}));
    return Json{
            {"status", head.status},         {"statusText", head.status_text}, {"url", head.url},
            {"headers", std::move(headers)}, {"bodyRid", head.body_id},
    };
}

// Guards the signed-to-unsigned cast: without the check, -1 would turn into 18446744073709551615.
// Zero is refused too, as the id counters of HttpClient and EventBus start at 1. Page callback ids
// pass through the same check.
ErrorOr<std::uint64_t> resource_id(std::int64_t value) {
    if (value <= 0) return Error("invalid resource id " + std::to_string(value));
    return static_cast<std::uint64_t>(value);
}

} // namespace

std::string format_page_log_line(const std::string& message, const std::optional<std::string>& location,
                                 const std::optional<std::string>& file, const std::optional<std::int64_t>& line,
                                 const std::optional<Json>& key_values) {
    std::string text;
    if (location && !location->empty())
        text = "[" + *location + "] ";
    else if (file && !file->empty())
        text = "[" + *file + (line ? ":" + std::to_string(*line) : std::string()) + "] ";
    text += message;
    // Key values that are not a JSON object are left out. Strings are appended as they are,
    // because dump() would put quotes around them; other values are written as JSON.
    if (key_values && key_values->is_object()) {
        for (const auto& [key, value] : key_values->items())
            text += " " + key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text;
}

// The handlers outlive this call, so they capture copies of the pointers and functions and not the
// services struct itself. The objects behind the pointers must live as long as the commands can
// run. http, opener and events are used without a null check and must be set; the save panel and
// the three functions may be empty.
ErrorOr<void> register_platform_commands(Registry& registry, const PlatformServices& services) {
    using I = std::int64_t;
    auto* http = services.http;

    TRY((registry.add<std::string, std::string, std::optional<HeaderList>, std::optional<Bytes>>(
            "http_request_open", Kind::Sync, {"method", "url", "headers", "body"},
            [http](const Context&, std::string method, std::string url, std::optional<HeaderList> headers,
                   std::optional<Bytes> body) -> Result {
                // Absent headers become an empty list, while an absent body stays absent, so the
                // client can tell it from an empty one.
                auto id = TRY(
                        http->open(std::move(method), std::move(url), headers.value_or(HeaderList{}), std::move(body)));
                return Reply(Json(id));
            })));

    // Async because send blocks until the head arrives and must run on the task pool. The inner
    // TRY rejects a bad id before the client is called.
    TRY((registry.add<I>("http_request_send", Kind::Async, {"rid"}, [http](const Context&, I rid) -> Result {
        auto head = TRY(http->send(TRY(resource_id(rid))));
        return Reply(head_to_json(head));
    })));

    TRY((registry.add<I>("http_body_read", Kind::Async, {"rid"}, [http](const Context&, I rid) -> Result {
        // The bytes go out as a raw reply without JSON encoding. The last byte of each is the
        // client's end flag, not body data, so the page has to strip it.
        return Reply(TRY(http->read_body(TRY(resource_id(rid)))));
    })));

    TRY((registry.add<I>("http_request_cancel", Kind::Sync, {"rid"}, [http](const Context&, I rid) -> Result {
        // The client's cancel call returns nothing, so the null reply does not tell the page
        // whether the id was still in use.
        http->cancel_request(TRY(resource_id(rid)));
        return Reply::null();
    })));

    TRY((registry.add<I>("http_body_cancel", Kind::Sync, {"rid"}, [http](const Context&, I rid) -> Result {
        http->cancel_body(TRY(resource_id(rid)));
        return Reply::null();
    })));

    auto* opener = services.opener;
    TRY((registry.add<std::string>("open_url", Kind::Sync, {"url"},
                                   [opener](const Context&, std::string url) -> Result {
                                       // The opener receives the text of the parsed URL, not the
                                       // string the page sent, so what was checked is what gets
                                       // opened.
                                       auto checked = TRY(check_openable_url(url));
                                       TRY(opener->open_url(checked.text));
                                       return Reply::null();
                                   })));

    TRY((registry.add<std::string>("reveal_file", Kind::Async, {"path"},
                                   [opener](const Context&, std::string path) -> Result {
                                       std::filesystem::path file(path);
                                       // A relative path such as "notes/a.txt" would depend on the
                                       // host's working directory, so it is refused. Whether the
                                       // file exists is not checked here.
                                       if (path.empty() || !file.is_absolute())
                                           return Error("cannot reveal \"" + path + "\": the path is not absolute");
                                       TRY(opener->reveal_file(file));
                                       return Reply::null();
                                   })));

    TRY(register_save_export(registry, services.save_panel));

    auto* events = services.events;
    TRY((registry.add<std::string, std::optional<std::string>, I>(
            "event_listen", Kind::Sync, {"event", "target", "handler"},
            [events](const Context&, std::string event, std::optional<std::string> target, I handler) -> Result {
                if (event.empty()) return Error("the event name is empty");
                // A missing target becomes "*", which matches any window. The id returned is the
                // eventId that event_unlisten expects.
                return Reply(Json(events->listen(std::move(event), target.value_or("*"), TRY(resource_id(handler)))));
            })));

    TRY((registry.add<std::string, I>("event_unlisten", Kind::Sync, {"event", "eventId"},
                                      [events](const Context&, std::string event, I event_id) -> Result {
                                          events->unlisten(event, TRY(resource_id(event_id)));
                                          return Reply::null();
                                      })));

    TRY((registry.add<I, std::string, std::optional<std::string>, std::optional<std::string>, std::optional<I>,
                      std::optional<Json>>(
            "log_line", Kind::Sync, {"level", "message", "location", "file", "line", "keyValues"},
            [](const Context&, I level, std::string message, std::optional<std::string> location,
               std::optional<std::string> file, std::optional<I> line, std::optional<Json> key_values) -> Result {
                // The range has to be checked before the cast below, which would turn any number
                // into a log::Level.
                if (level < 1 || level > 5) return Error("unknown log level " + std::to_string(level));
                log::write(static_cast<log::Level>(level),
                           format_page_log_line(message, location, file, line, key_values));
                return Reply::null();
            })));

    auto restart = services.restart;
    TRY((registry.add<>("restart_process", Kind::Sync, {}, [restart](const Context&) -> Result {
        // A missing restart function is an error, unlike the two window commands below, which
        // reply null even when they have nothing to call.
        if (!restart) return Error("restarting is not available");
        TRY(restart());
        return Reply::null();
    })));

    auto start_drag = services.start_drag;
    TRY((registry.add<>("window_start_drag", Kind::Sync, {}, [start_drag](const Context& context) -> Result {
        // The window comes from the caller's context and not from an argument, so a page can drag
        // only the window it calls from.
        if (start_drag) start_drag(context.caller.window_label);
        return Reply::null();
    })));

    auto toggle_maximize = services.toggle_maximize;
    TRY((registry.add<>("window_toggle_maximize", Kind::Sync, {}, [toggle_maximize](const Context& context) -> Result {
        if (toggle_maximize) toggle_maximize(context.caller.window_label);
        return Reply::null();
    })));

    return {};
}

} // namespace penwold::commands
