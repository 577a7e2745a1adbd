/*
 * Declares an engine built around a single window: many overrides take a label, yet there is one
 * `label_`, one `window_` and one `web_view_` for it to refer to. The static functions have the
 * shape of GTK and WebKit signal handlers, whose last gpointer carries the user data, because a C
 * callback cannot be a member function. Closing has a state of its own, since the page answers a
 * flush later and not within the call that asks for it.
 */
#pragma once

// GTK3 + WebKit2GTK 4.1 backend of the engine: one GtkWindow holding the
// menu bar and a WebKitWebView, the bridge handler and the automation hook.

#include "platform/engine.h"
#include "platform/linux/dialogs_gtk.h"
#include "platform/linux/gobject_ptr.h"

#include <gtk/gtk.h>
#include <map>
#include <webkit2/webkit2.h>

namespace penwold::platform::linux_gtk {

class GtkEngine final : public Engine {
public:
    GtkEngine(GtkDialogs&, AboutInfo, std::filesystem::path web_data_directory);
    ~GtkEngine() override;

protected:
    ErrorOr<void> install_menu_impl(const app::MenuBar&) override;
    ErrorOr<void> create_window_impl(const WindowOptions&) override;
    bool has_window_impl(std::string_view label) const override;
    void eval_impl(std::string_view label, const std::string& script) override;
    void start_drag_impl(std::string_view label) override;
    void toggle_maximize_impl(std::string_view label) override;
    void minimize_impl(std::string_view label) override;
    std::optional<app::WindowState> window_state_impl(std::string_view label) const override;
    std::optional<WindowInfo> window_info_impl(std::string_view label) const override;
    bool activate_menu_item_impl(std::string_view identifier) override;
    void bring_to_front_impl() override;
    std::vector<std::string> visible_window_titles_impl() const override;
    std::vector<ToplevelInfo> visible_windows_impl() const override;
    void ask_to_close_impl(std::string_view label) override;
    ErrorOr<void> save_screenshot_impl(const std::string& path) override;
    void quit_on_stop_signals_impl() override;
    void run_impl() override;
    void quit_impl() override;

private:
    void on_standard_item(app::StandardItem);
    void on_script_message(JSCValue*, WebKitScriptMessageReply*);
    void track_geometry();
    void close_window();
    // Every close the writer asks for (the close button, Close Window, Quit):
    // the page first sends its waiting saves,
    // and unsent text makes the host ask before the window goes.
    void request_close();
    // `attempt` says which flush is being answered. With `close_attempt_` at 2, an answer that
    // carries 1 belongs to a close given up earlier.
    void page_flushed(unsigned attempt, bool unsent);
    void ask_about_unsent_text();

    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
    // In GTK, TRUE from a delete-event handler keeps the window and FALSE lets GTK destroy it, so
    // this return value is what allows a close to wait for the page.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);
    static void on_web_view_close(WebKitWebView*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    // The page's promise is settled through the reply object; a handler that answers after it has
    // returned must hold its own reference to that object.
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer);

    // A reference, so the dialogs must outlive the engine; `Platform` declares them before the
    // engine for this reason.
    GtkDialogs& dialogs_;
    AboutInfo about_;
    std::filesystem::path web_data_directory_;

    GtkWidget* menu_bar_{nullptr};
    GtkAccelGroup* accel_group_{nullptr};
    // `std::less<>` lets the map be searched with a string_view, without building a std::string
    // first.
    std::map<std::string, GtkWidget*, std::less<>> own_items_;
    std::map<std::string, GtkWidget*, std::less<>> items_by_label_;

    std::string label_;
    GtkWidget* window_{nullptr};
    WebKitWebView* web_view_{nullptr};
    GObjectPtr<WebKitWebContext> context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;

    app::WindowState state_;
    bool have_state_{false};
    std::function<void()> first_load_finished_;
    std::function<bool(const std::string&, app::NavigationKind)> allow_navigation_;
    bool running_{false};

    enum class Closing { No, Flushing, Asking, Now };
    Closing closing_{Closing::No};
    unsigned close_attempt_{0}; // answers of an abandoned flush are ignored
    // A GLib source id; GLib never gives out 0, so 0 can stand for no timer.
    guint close_timeout_{0};
    GtkWidget* unsent_dialog_{nullptr};
};

} // namespace penwold::platform::linux_gtk
