#pragma once

// The window and its web view, behind one small engine class. The public
// methods hold what every platform shares; each backend implements the
// protected *_impl methods.

#include "app/menu.h"
#include "app/navigation.h"
#include "app/window_state.h"
#include "base/error_or.h"
#include "commands/registry.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::platform {

enum class Automation { Off, On };

struct WindowOptions {
    std::string label;
    std::string title;
    std::string url;
    app::WindowGeometry default_geometry;
    int min_width{0};
    int min_height{0};
    std::optional<app::WindowState> restored_state;
    // The page policy the web view applies itself (development pages come
    // from a server we do not control); empty for none.
    std::string default_content_security_policy;
    Automation automation{Automation::Off};
    // Called once, on the main thread, when the first page load has finished.
    std::function<void()> on_first_load_finished;
    // Asked, on the main thread, before the window follows any navigation of
    // the page or of one of its frames, or opens a new window; true lets it.
    // Unset, the web view decides alone.
    std::function<bool(const std::string& url, app::NavigationKind)> allow_navigation;
};

// A message from the page: its JSON text, who sent it, and how to answer.
using ReplyFunction = std::function<void(commands::Result)>;
using MessageHandler = std::function<void(std::string message, commands::Caller, ReplyFunction)>;
using MenuHandler = std::function<void(std::string_view identifier)>;

struct ToplevelInfo {
    std::string title;
    bool transient_for_main{false};
    bool modal{false};
};

struct WindowInfo {
    std::string title;
    int inner_width{0}; // the web view's size
    int inner_height{0};
};

class Engine {
public:
    virtual ~Engine() = default;

    // The script installed at document start in every page of every window.
    void set_bridge_script(std::string script) { bridge_script_ = std::move(script); }
    void set_message_handler(MessageHandler handler) { message_handler_ = std::move(handler); }
    void set_menu_handler(MenuHandler handler) { menu_handler_ = std::move(handler); }

    ErrorOr<void> install_menu(const app::MenuBar& menu) { return install_menu_impl(menu); }
    ErrorOr<void> create_window(const WindowOptions& options) { return create_window_impl(options); }

    bool has_window(std::string_view label) const { return has_window_impl(label); }
    // Runs one line of script in the page of the labelled window; failures
    // and missing windows are ignored.
    void eval(std::string_view label, const std::string& script) { eval_impl(label, script); }

    void start_drag(std::string_view label) { start_drag_impl(label); }
    void toggle_maximize(std::string_view label) { toggle_maximize_impl(label); }
    void minimize(std::string_view label) { minimize_impl(label); }

    // The last known state of the window, also after it has closed.
    std::optional<app::WindowState> window_state(std::string_view label) const { return window_state_impl(label); }
    std::optional<WindowInfo> window_info(std::string_view label) const { return window_info_impl(label); }

    // Chooses a menu item as the writer would, by identifier (own items) or
    // by label; false when there is no such item.
    bool activate_menu_item(std::string_view identifier) { return activate_menu_item_impl(identifier); }

    // Brings the program's top-level windows back in front of others
    // (deiconified, shown, raised); dialogs stay where they are.
    void bring_to_front() { bring_to_front_impl(); }

    // The titles of the visible top-level windows, dialogs included.
    std::vector<std::string> visible_window_titles() const { return visible_window_titles_impl(); }
    // The same windows with their relation to the main window.
    std::vector<ToplevelInfo> visible_windows() const { return visible_windows_impl(); }
    // Asks the labelled window to close as its title bar's close button does
    // (the page sends its waiting saves first, and may ask the writer).
    void ask_to_close(std::string_view label) { ask_to_close_impl(label); }
    // A picture of the whole screen (menu bar and window frame included),
    // written as PNG to `path`.
    ErrorOr<void> save_screenshot(const std::string& path) { return save_screenshot_impl(path); }

    // From now on a polite stop (SIGTERM, SIGINT) ends run() as quit() does.
    void quit_on_stop_signals() { quit_on_stop_signals_impl(); }
    void run() { run_impl(); }
    void quit() { quit_impl(); }

protected:
    virtual ErrorOr<void> install_menu_impl(const app::MenuBar&) = 0;
    virtual ErrorOr<void> create_window_impl(const WindowOptions&) = 0;
    virtual bool has_window_impl(std::string_view label) const = 0;
    virtual void eval_impl(std::string_view label, const std::string& script) = 0;
    virtual void start_drag_impl(std::string_view label) = 0;
    virtual void toggle_maximize_impl(std::string_view label) = 0;
    virtual void minimize_impl(std::string_view label) = 0;
    virtual std::optional<app::WindowState> window_state_impl(std::string_view label) const = 0;
    virtual std::optional<WindowInfo> window_info_impl(std::string_view label) const = 0;
    virtual bool activate_menu_item_impl(std::string_view identifier) = 0;
    virtual void bring_to_front_impl() = 0;
    virtual std::vector<std::string> visible_window_titles_impl() const = 0;
    virtual std::vector<ToplevelInfo> visible_windows_impl() const = 0;
    virtual void ask_to_close_impl(std::string_view label) = 0;
    virtual ErrorOr<void> save_screenshot_impl(const std::string& path) = 0;
    virtual void quit_on_stop_signals_impl() = 0;
    virtual void run_impl() = 0;
    virtual void quit_impl() = 0;

    std::string bridge_script_;
    MessageHandler message_handler_;
    MenuHandler menu_handler_;
};

} // namespace penwold::platform
