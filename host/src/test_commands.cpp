// Commands only penwold-test-host registers.

#include "commands/events.h"
#include "host_main.h"

#include <unistd.h>

namespace penwold::testing {

using namespace penwold::commands;

// Adds the test host's extra commands to the command table, so a desktop test can drive and
// inspect the running program through the same calls a page uses. Engine, event and font panel
// pointers are copied out of the host parts, and the command bodies capture those copies, so what
// they point to must outlive the registered commands. Bodies that concern a window find it by the
// caller's window label. Some exercise the reply, event and channel paths with predictable data,
// and others read or act on real windows. Registration runs top to bottom and stops at the first
// command that cannot be added.
ErrorOr<void> register_test_commands(Registry& registry, HostParts& parts) {
    using I = std::int64_t;
    auto* engine = parts.engine;
    auto* events = parts.events;
    auto* font_panel = parts.font_panel;

    // Chooses a family in the open Fonts panel as the writer would; false when it is not open.
    TRY((registry.add<std::string>("test_choose_in_font_panel", Kind::Sync, {"family"},
                                   [font_panel](const Context&, std::string family) -> Result {
                                       // A host without a font panel answers false here rather
                                       // than dereferencing a null pointer.
                                       return Reply(Json(font_panel && font_panel->choose(family)));
                                   })));

    // Binary reply: bytes 0, 1, ..., 255, 0, 1, ... of the asked length.
    TRY((registry.add<std::optional<I>>("test_binary_reply", Kind::Async, {"length"},
                                        [](const Context&, std::optional<I> length) -> Result {
                                            // Without a length the reply is 256 bytes, which holds
                                            // each byte value exactly once.
                                            auto count = length.value_or(256);
                                            // The negative check has to come before the cast to
                                            // std::size_t, where -1 would turn into an enormous
                                            // size. The upper bound is inclusive: 67108864 bytes
                                            // is still accepted.
                                            if (count < 0 || count > 64 * 1024 * 1024)
                                                return Error("length out of range");
                                            Bytes bytes(static_cast<std::size_t>(count));
                                            for (std::size_t i = 0; i < bytes.size(); ++i)
                                                bytes[i] = static_cast<std::uint8_t>(i % 256);
                                            return Reply(std::move(bytes));
                                        })));

    // The doubled parentheses keep the commas in template arguments and capture lists from
    // splitting the call into several macro arguments.
    TRY((registry.add<std::string>("test_activate_menu_item", Kind::Sync, {"identifier"},
                                   [engine](const Context&, std::string identifier) -> Result {
                                       return Reply(Json(engine->activate_menu_item(identifier)));
                                   })));

    TRY((registry.add<>("test_window_info", Kind::Sync, {}, [engine](const Context& context) -> Result {
        auto info = engine->window_info(context.caller.window_label);
        if (!info) return Error("no window");
        return Reply(Json{{"title", info->title},
                          {"label", context.caller.window_label},
                          {"innerWidth", info->inner_width},
                          {"innerHeight", info->inner_height}});
    })));

    TRY((registry.add<std::string, Json>("test_emit_event", Kind::Sync, {"event", "payload"},
                                         [events](const Context& context, std::string event, Json payload) -> Result {
                                             // The caller's label goes along with the event, so a
                                             // test names just the event and its payload, not a
                                             // window.
                                             events->emit(event, context.caller.window_label, payload);
                                             return Reply::null();
                                         })));

    TRY((registry.add<Channel, I>("test_channel", Kind::Async, {"channel", "count"},
                                  [](const Context&, Channel channel, I count) -> Result {
                                      // A count of 3 sends n = 0, 1 and 2. Zero or a negative
                                      // count sends nothing, yet the channel is still ended and
                                      // the count is answered unchanged.
                                      for (I i = 0; i < count; ++i) channel.send(Json{{"n", i}});
                                      channel.end();
                                      return Reply(Json(count));
                                  })));

    // The titles of the open top-level windows (dialogs included).
    TRY((registry.add<>("test_toplevel_titles", Kind::Sync, {}, [engine](const Context&) -> Result {
        // Starting from an explicit array makes the answer [] when no window is open; a default
        // Json would be null.
        Json titles = Json::array();
        for (auto& title : engine->visible_window_titles()) titles.push_back(std::move(title));
        return Reply(std::move(titles));
    })));

    TRY((registry.add<>("test_process_id", Kind::Sync, {},
                        [](const Context&) -> Result { return Reply(Json(static_cast<I>(getpid()))); })));

    // The open top-level windows with their relation to the main window.
    TRY((registry.add<>("test_toplevel_windows", Kind::Sync, {}, [engine](const Context&) -> Result {
        Json windows = Json::array();
        for (auto& window : engine->visible_windows())
            windows.push_back(Json{
                    {"title", window.title}, {"transientForMain", window.transient_for_main}, {"modal", window.modal}});
        return Reply(std::move(windows));
    })));

    // The window's close button, as the window manager presses it.
    TRY((registry.add<>("test_close_window", Kind::Sync, {}, [engine](const Context& context) -> Result {
        // The null reply says that the request was made, not that the window has closed.
        engine->ask_to_close(context.caller.window_label);
        return Reply::null();
    })));

    // A picture of the whole screen, menu bar and window frame included.
    TRY((registry.add<std::string>("test_screenshot", Kind::Sync, {"path"},
                                   [engine](const Context&, std::string path) -> Result {
                                       // A failed capture returns its error here, so a test that
                                       // gets the path back knows the save reported success.
                                       TRY(engine->save_screenshot(path));
                                       return Reply(Json(path));
                                   })));

    return {};
}

} // namespace penwold::testing
