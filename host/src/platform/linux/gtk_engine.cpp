/*
 * Runs the program's single window on GTK and WebKitGTK: menu bar, web view, messages between page
 * and host, and the remembered geometry. The menu has to be installed before the window, which
 * packs it. A close by the title bar or the menu goes through request_close, which lets the page
 * send its waiting saves; page_flushed takes the answer or the timeout and either destroys the
 * window or asks the writer. closing_ holds the stage of that exchange and close_attempt_ weeds
 * out late answers. Destroying the window ends in on_destroy, which clears the widget pointers and
 * stops the main loop, while state_ stays readable.
 */
#include "platform/linux/gtk_engine.h"

#include "base/text.h"

#include <csignal>
#include <glib-unix.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace penwold::platform::linux_gtk {

namespace {

// The name under which the page finds the handler in window.webkit.messageHandlers. The signal
// detail and the registration in create_window_impl must both use it, or messages reach no one.
constexpr const char* bridge_handler_name = "penwold";

// How long a close waits for the page's answer. The page bounds its own
// flush below this; a page that does not answer in time is treated as one
// with unsent text, so the writer is asked rather than text dropped.
constexpr guint close_flush_wait_ms = 6000;

// The page's flush entry point (interface/src/native/closeFlush.ts). It sends
// every waiting save and answers whether text remains that the service has not
// taken. A page without it (not loaded yet, an error page) has nothing to send.
constexpr const char* close_flush_script = "const flush = window.__penwoldFlushBeforeClose;"
                                           " if (typeof flush !== 'function') return false;"
                                           " const answer = await flush();"
                                           " return !!(answer && answer.unsent);";

// Also the name under which the dialog appears in the listings of visible windows.
constexpr const char* unsent_dialog_title = "Unsent changes";

// "CmdOrCtrl+Shift+Z" -> GTK's "<Primary><Shift>z".
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers) {
    // For "CmdOrCtrl+Shift+Z" the first round adds "<Primary>" and leaves "Shift+Z", the second
    // adds "<Shift>" and leaves "Z". No plus remains, so "Z" is the key; it becomes "z" and GTK
    // parses "<Primary><Shift>z".
    std::string gtk;
    std::string rest = text;
    for (;;) {
        auto plus = rest.find('+');
        if (plus == std::string::npos || plus + 1 == rest.size()) break;
        auto modifier = rest.substr(0, plus);
        if (modifier == "CmdOrCtrl" || modifier == "Ctrl")
            gtk += "<Primary>";
        else if (modifier == "Shift")
            gtk += "<Shift>";
        else if (modifier == "Alt")
            gtk += "<Alt>";
        rest = rest.substr(plus + 1);
    }
    // Just single characters are lowered. Longer key names such as "F11" keep their case, because
    // GTK looks names up case-sensitively.
    if (rest.size() == 1) rest = std::string(1, ascii_lower(rest[0]));
    gtk += rest;
    gtk_accelerator_parse(gtk.c_str(), &key, &modifiers);
    // GTK sets the key to 0 when it cannot parse the text; the caller then leaves the item without
    // a shortcut.
    return key != 0;
}

// Every reply is one JSON text: {"ok": value}, {"err": "message"}, or for raw
// bytes {"bin": "<base64>"}, which the shim turns into an ArrayBuffer. (A
// JSC ArrayBuffer handed to the reply does not survive the trip to the web
// process: it arrives as an empty object.)
std::string envelope(const commands::Result& result) {
    using commands::Json;
    // Base64 has no character that JSON must escape, so the text can be put together directly. The
    // bytes 1, 2, 3 give {"bin":"AQID"}.
    if (!result.is_error() && result.value().is_bytes()) {
        const auto& bytes = result.value().bytes();
        GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
        return std::string("{\"bin\":\"") + encoded.get() + "\"}";
    }
    // The replace handler turns invalid UTF-8 into the replacement character. The default one
    // would throw, and the page would be left without its reply.
    if (result.is_error())
        return Json{{"err", result.error().message()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    return Json{{"ok", result.value().json()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

GtkEngine::GtkEngine(GtkDialogs& dialogs, AboutInfo about, std::filesystem::path web_data_directory)
    : dialogs_(dialogs), about_(std::move(about)), web_data_directory_(std::move(web_data_directory)) {}

// The timeout holds a pointer to this engine and must go first. Destroying the window still calls
// on_destroy on this object, so it has to happen while the members are alive.
GtkEngine::~GtkEngine() {
    if (close_timeout_) g_source_remove(close_timeout_);
    if (window_) gtk_widget_destroy(window_);
}

// Builds the menu bar and its shortcut group but shows neither; create_window_impl puts them into
// the window, and a menu installed after that would not appear. Own items call menu_handler_,
// standard items go to on_standard_item. menu_handler_ is looked up at each activation, so it may
// be set later.
ErrorOr<void> GtkEngine::install_menu_impl(const app::MenuBar& model) {
    accel_group_ = gtk_accel_group_new();
    menu_bar_ = gtk_menu_bar_new();
    for (const auto& menu : model) {
        GtkWidget* top = gtk_menu_item_new_with_label(menu.title.c_str());
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), accel_group_);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), submenu);
        for (const auto& item : menu.items) {
            if (item.type == app::MenuItem::Type::Separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(submenu), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
            // Both kinds of item can be found by label; own items are also entered by identifier
            // below.
            items_by_label_.emplace(item.label, widget);
            if (item.type == app::MenuItem::Type::Own) {
                own_items_.emplace(item.identifier, widget);
                // The widget owns this copy and frees it with g_free when it goes, so the handler
                // does not depend on the menu model still existing.
                auto* identifier = g_strdup(item.identifier.c_str());
                g_object_set_data_full(G_OBJECT(widget), "penwold-identifier", identifier, g_free);
                g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer data) {
                                     auto* self = static_cast<GtkEngine*>(data);
                                     auto* id = static_cast<const char*>(
                                             g_object_get_data(G_OBJECT(menu_item), "penwold-identifier"));
                                     if (self->menu_handler_ && id) self->menu_handler_(id);
                                 }),
                                 this);
            } else {
                // Stored plus one because a null pointer means "no data" in GObject: an enum value
                // of 0 is kept as 1, and the handler subtracts the one again.
                g_object_set_data(G_OBJECT(widget), "penwold-standard",
                                  GINT_TO_POINTER(static_cast<int>(item.standard) + 1));
                g_signal_connect(
                        widget, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer data) {
                            auto* self = static_cast<GtkEngine*>(data);
                            int standard =
                                    GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menu_item), "penwold-standard")) - 1;
                            self->on_standard_item(static_cast<app::StandardItem>(standard));
                        }),
                        this);
            }
            guint key = 0;
            GdkModifierType modifiers{};
            if (!item.accelerator.empty() && parse_accelerator(item.accelerator, key, modifiers)) {
                // An intercepted shortcut joins the accelerator group, so GTK activates the item
                // on the key press. For the others the label merely shows the keys, and the key
                // press goes on to the page.
                if (item.shortcut == app::Shortcut::Intercept) {
                    gtk_widget_add_accelerator(widget, "activate", accel_group_, key, modifiers, GTK_ACCEL_VISIBLE);
                } else if (auto* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_ACCEL_LABEL(label)) {
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(submenu), widget);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_bar_), top);
    }
    return {};
}

// Carries out the items the platform provides. Editing commands go to WebKit, undo and redo to the
// page, and the window items act on the one window. The menu can outlast neither pointer check:
// without a window or web view those items do nothing.
void GtkEngine::on_standard_item(app::StandardItem item) {
    using app::StandardItem;
    auto* window = window_ ? GTK_WINDOW(window_) : nullptr;
    auto editing = [&](const char* command) {
        if (web_view_) webkit_web_view_execute_editing_command(web_view_, command);
    };
    switch (item) {
    case StandardItem::About:
        dialogs_.show_about(about_);
        break;
    case StandardItem::Hide:
    case StandardItem::Minimize:
        if (window) gtk_window_iconify(window);
        break;
    case StandardItem::Quit:
    case StandardItem::CloseWindow:
        // There is only one window: closing it ends the program.
        request_close();
        break;
    case StandardItem::Undo:
    case StandardItem::Redo:
        // The page's editor keeps the history; the menu goes through it.
        eval_impl(label_, app::history_script(item));
        break;
    case StandardItem::Cut:
        editing(WEBKIT_EDITING_COMMAND_CUT);
        break;
    case StandardItem::Copy:
        editing(WEBKIT_EDITING_COMMAND_COPY);
        break;
    case StandardItem::Paste:
        editing(WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case StandardItem::SelectAll:
        editing(WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case StandardItem::Maximize:
        toggle_maximize_impl(label_);
        break;
    case StandardItem::Fullscreen:
        if (window) {
            // The flag follows the window manager through on_window_state, so the item toggles
            // correctly after full screen was entered or left some other way.
            if (state_.fullscreen)
                gtk_window_unfullscreen(window);
            else
                gtk_window_fullscreen(window);
        }
        break;
    }
}

// Creates the one window; a second call while it exists is refused. bridge_script_ is read here,
// so it must be set before, whereas message_handler_ is looked up for each message and may follow.
// The steps build on each other: storage, context, content manager with script and handler, web
// view, window, signals, and the page load last, so that the first page already finds the bridge.
ErrorOr<void> GtkEngine::create_window_impl(const WindowOptions& options) {
    if (window_) return Error("the window already exists");
    label_ = options.label;

    // The page's storage lives under our own folder ($XDG_DATA_HOME/penwold/webview)
    // and persists between launches and across updates (the updater only
    // touches its version folders): WebKit keeps each origin's IndexedDB
    // (the device store of the writer's offline work) and local storage under
    // data/storage/, older local storage under data/localstorage/, cookies
    // and the rest beside them. Nothing of the program deletes it; it holds
    // the writer's texts, so only the writer's own account may read it.
    std::error_code ec;
    const auto data_path = web_data_directory_ / "data";
    std::filesystem::create_directories(data_path, ec);
    // Replacing the permissions gives exactly owner read, write and enter. As this runs at each
    // window creation, folders that already existed with wider access are narrowed too.
    for (const auto& folder : {web_data_directory_, data_path})
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                     ec);
    auto data = data_path.string();
    auto cache = (web_data_directory_ / "cache").string();
    // The context keeps its own reference to the manager, so the local one may end with this
    // function.
    auto manager = adopt(
            WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                     data.c_str(), "base-cache-directory", cache.c_str(), nullptr)));
    context_ = adopt(
            WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr)));
    bool automation = options.automation == Automation::On;
    if (automation) {
        // Has to be allowed on the context before a driver can start a session;
        // on_automation_started then prepares that session.
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&GtkEngine::on_automation_started), this);
    }

    content_manager_ = adopt(webkit_user_content_manager_new());
    // Injected at document start, so the bridge exists before the page's own scripts run, and in
    // the top frame only, so embedded frames do not get it.
    auto script = webkit_user_script_new(bridge_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content_manager_.get(),
                     (std::string("script-message-with-reply-received::") + bridge_handler_name).c_str(),
                     G_CALLBACK(&GtkEngine::on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(),
                                                                                bridge_handler_name, nullptr))
        return Error("could not register the bridge handler");

    const char* policy =
            options.default_content_security_policy.empty() ? nullptr : options.default_content_security_policy.c_str();
    // These properties can be set only at construction, so the policy, the content manager and the
    // automation flag have to be known by now. The web view is held as a plain pointer: the
    // window's box takes ownership, and on_destroy clears the pointer.
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                             "user-content-manager", content_manager_.get(),
                                             "is-controlled-by-automation", automation ? TRUE : FALSE,
                                             "default-content-security-policy", policy, nullptr));
    if (!web_view_) return Error("could not create the web view");
    g_signal_connect(web_view_, "close", G_CALLBACK(&GtkEngine::on_web_view_close), this);
    // Copied, because the handler runs long after the options may be gone. Without a callback the
    // signal stays unconnected and WebKit decides alone.
    allow_navigation_ = options.allow_navigation;
    if (allow_navigation_) g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&GtkEngine::on_decide_policy), this);
    first_load_finished_ = options.on_first_load_finished;
    if (first_load_finished_)
        g_signal_connect(web_view_, "load-changed", G_CALLBACK(&GtkEngine::on_load_changed), this);
    // The minimum is set on the web view rather than the window, so the menu bar's height comes on
    // top of it.
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), options.min_width, options.min_height);
    gtk_widget_set_hexpand(GTK_WIDGET(web_view_), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(web_view_), TRUE);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, options.title.c_str());
    if (auto icon = product_icon()) gtk_window_set_icon(window, icon.get());
    gtk_window_set_role(window, options.label.c_str());
    dialogs_.set_parent(window);
    // Without this the shortcuts in the group would be drawn in the menu but would not react in
    // this window.
    if (accel_group_) gtk_window_add_accel_group(window, accel_group_);
    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (menu_bar_) gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);

    // Sizes are the page's (the web view's); the window adds the menu bar.
    int menu_height = 0;
    if (menu_bar_) {
        // A hidden widget measures as zero, so the menu bar is shown before its height is asked
        // for. The natural height is the one used; the minimum is dropped.
        gtk_widget_show_all(menu_bar_);
        int minimum = 0;
        gtk_widget_get_preferred_height(menu_bar_, &minimum, &menu_height);
    }
    if (options.restored_state) {
        const auto& restored = *options.restored_state;
        // A restored height already includes the menu bar, because track_geometry reads the whole
        // window's size. With a default of 800 and a menu bar of 25 the first window is 825 high;
        // that 825 is saved and restored as it is, so the window does not grow at each launch.
        gtk_window_set_default_size(window, restored.width, restored.height);
        // The position is used only when both coordinates are known; otherwise the window manager
        // places the window.
        if (restored.x && restored.y) gtk_window_move(window, *restored.x, *restored.y);
        if (restored.maximized) gtk_window_maximize(window);
        if (restored.fullscreen) gtk_window_fullscreen(window);
        // Takes over the maximised and full-screen flags at once, so track_geometry does not
        // overwrite the normal size with the enlarged one before the first state event arrives.
        state_ = restored;
    } else {
        gtk_window_set_default_size(window, options.default_geometry.width,
                                    options.default_geometry.height + menu_height);
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        state_.width = options.default_geometry.width;
        state_.height = options.default_geometry.height + menu_height;
    }
    // Never reset in this code, so window_state_impl can still answer after the window has closed.
    have_state_ = true;

    // Connected before the window is shown, so its first size and state events are already seen.
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkEngine::on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkEngine::on_window_state), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkEngine::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkEngine::on_destroy), this);

    webkit_web_view_load_uri(web_view_, options.url.c_str());
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    return {};
}

void GtkEngine::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkEngine*>(data);
    if (event != WEBKIT_LOAD_FINISHED || !self->first_load_finished_) return;
    // Moved out and cleared before the call, so later loads, even one started by the callback
    // itself, do not call it again. The explicit null is needed because a moved-from std::function
    // has no defined content.
    auto callback = std::move(self->first_load_finished_);
    self->first_load_finished_ = nullptr;
    callback();
}

// Puts each navigation and new window to allow_navigation_. Returning TRUE tells WebKit the
// decision has been made here, FALSE leaves it to WebKit. A Ctrl+click on a link can arrive as an
// ordinary navigation with button 1; the Control modifier then turns it into NewWindow.
gboolean GtkEngine::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
    auto* self = static_cast<GtkEngine*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !self->allow_navigation_)
        return FALSE; // what to do with a response stays the web view's choice
    // Valid because both remaining decision types carry a navigation decision; a response decision
    // is a different class and has already returned above.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A middle click, or a click with Ctrl or Shift, asks for a new window
    // even when WebKit reports it as an ordinary navigation.
    auto kind = app::NavigationKind::InWindow;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        kind = app::NavigationKind::NewWindow;
    else if (action && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
             (webkit_navigation_action_get_mouse_button(action) == 2 ||
              (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK))))
        kind = app::NavigationKind::NewWindow;
    // A missing address is passed as an empty string, because a std::string cannot be built from a
    // null pointer.
    if (self->allow_navigation_(uri ? uri : "", kind))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

bool GtkEngine::has_window_impl(std::string_view label) const {
    return window_ && label == label_;
}

void GtkEngine::eval_impl(std::string_view label, const std::string& script) {
    if (!web_view_ || label != label_) return;
    // Runs asynchronously and without a callback: the script may not have run yet when this
    // returns, and its result and errors are dropped.
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void GtkEngine::start_drag_impl(std::string_view label) {
    if (!window_ || label != label_) return;
    // The request comes without a GDK event, so the pointer's current place on the screen is
    // looked up instead. The window manager then moves the window as if button 1 had been pressed
    // there.
    auto* display = gtk_widget_get_display(window_);
    auto* seat = gdk_display_get_default_seat(display);
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

void GtkEngine::toggle_maximize_impl(std::string_view label) {
    if (!window_ || label != label_) return;
    // Asks GTK rather than state_; state_ follows when the window manager reports the change to
    // on_window_state.
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
        gtk_window_unmaximize(GTK_WINDOW(window_));
    else
        gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkEngine::minimize_impl(std::string_view label) {
    if (window_ && label == label_) gtk_window_iconify(GTK_WINDOW(window_));
}

std::optional<app::WindowState> GtkEngine::window_state_impl(std::string_view label) const {
    if (!have_state_ || label != label_) return std::nullopt;
    return state_;
}

std::optional<WindowInfo> GtkEngine::window_info_impl(std::string_view label) const {
    // Unlike window_state_impl this needs the live window, so it gives nothing once the window has
    // closed.
    if (!window_ || label != label_) return std::nullopt;
    WindowInfo info;
    info.title = gtk_window_get_title(GTK_WINDOW(window_)) ? gtk_window_get_title(GTK_WINDOW(window_)) : "";
    info.inner_width = gtk_widget_get_allocated_width(GTK_WIDGET(web_view_));
    info.inner_height = gtk_widget_get_allocated_height(GTK_WIDGET(web_view_));
    return info;
}

bool GtkEngine::activate_menu_item_impl(std::string_view identifier) {
    GtkWidget* widget = nullptr;
    // Identifiers are tried first, so an own item wins over another item whose label happens to be
    // the same text.
    if (auto own = own_items_.find(identifier); own != own_items_.end())
        widget = own->second;
    else if (auto labelled = items_by_label_.find(identifier); labelled != items_by_label_.end())
        widget = labelled->second;
    if (!widget) return false;
    // Emits the same "activate" signal as a click, so the handlers connected in install_menu_impl
    // run.
    gtk_menu_item_activate(GTK_MENU_ITEM(widget));
    return true;
}

void GtkEngine::bring_to_front_impl() {
    // The caller owns the list but not the windows in it, so g_list_free releases the list alone.
    // The same holds for the two listings of visible windows.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || gtk_window_get_transient_for(window) ||
            !gtk_widget_get_realized(GTK_WIDGET(window)))
            continue;
        gtk_window_deiconify(window);
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_present(window);
    }
    g_list_free(windows);
}

std::vector<std::string> GtkEngine::visible_window_titles_impl() const {
    std::vector<std::string> titles;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        // GTK returns null for a window that was never given a title; such a window is left out,
        // since a string cannot be built from null.
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_title(window))
            titles.emplace_back(gtk_window_get_title(window));
    }
    g_list_free(windows);
    return titles;
}

ErrorOr<void> GtkEngine::save_screenshot_impl(const std::string& path) {
    GdkWindow* root = gdk_get_default_root_window();
    // The returned picture is already a reference of our own, so it is taken over without adding
    // another.
    GObjectPtr<GdkPixbuf> picture(
            gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
    if (!picture) return Error("could not read the screen");
    GError* error = nullptr;
    if (!gdk_pixbuf_save(picture.get(), path.c_str(), "png", &error, nullptr)) {
        // The message is copied before the error that holds it is freed. On success GLib leaves
        // the error null, so there is nothing to release.
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return Error("could not save the screenshot: " + message);
    }
    return {};
}

void GtkEngine::quit_on_stop_signals_impl() {
    // GLib calls this from the main loop and not inside the signal handler, so GTK may be used
    // here. It goes straight to quit_impl, past request_close: the page is not asked to flush and
    // no dialog opens.
    auto quit_on_signal = +[](gpointer data) -> gboolean {
        static_cast<GtkEngine*>(data)->quit_impl();
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, quit_on_signal, this);
    g_unix_signal_add(SIGINT, quit_on_signal, this);
}

void GtkEngine::run_impl() {
    running_ = true;
    // Blocks until quit_impl is called, normally by on_destroy.
    gtk_main();
    running_ = false;
}

void GtkEngine::quit_impl() {
    // GTK complains when asked to quit a loop that is not running. That would happen when the
    // destructor destroys the window after run_impl has returned, and the flag prevents it.
    if (running_) gtk_main_quit();
}

std::vector<ToplevelInfo> GtkEngine::visible_windows_impl() const {
    std::vector<ToplevelInfo> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window)) || !gtk_window_get_title(window)) continue;
        // The check of window_ matters after the main window has closed: a window without a parent
        // gives null, and comparing that with a null window_ would report it as belonging to the
        // main window.
        found.push_back(ToplevelInfo{gtk_window_get_title(window),
                                     window_ && gtk_window_get_transient_for(window) == GTK_WINDOW(window_),
                                     gtk_window_get_modal(window) == TRUE});
    }
    g_list_free(windows);
    return found;
}

// Merely queues the event; on_delete receives it from the main loop after this has returned and
// starts request_close.
void GtkEngine::ask_to_close_impl(std::string_view label) {
    // As the window manager's close button does: a delete event.
    if (window_ && label == label_) gtk_window_close(GTK_WINDOW(window_));
}

// The last step of each way of closing. Setting Now first makes a late flush answer or another
// close request do nothing.
void GtkEngine::close_window() {
    closing_ = Closing::Now;
    if (close_timeout_) {
        g_source_remove(close_timeout_);
        close_timeout_ = 0;
    }
    // The dialog is set to be destroyed with its parent, so destroying the window first would
    // leave unsent_dialog_ pointing at a dead widget.
    if (unsent_dialog_) {
        gtk_widget_destroy(unsent_dialog_);
        unsent_dialog_ = nullptr;
    }
    // Triggers on_destroy, which clears window_ and web_view_ and ends the main loop.
    if (window_) gtk_widget_destroy(window_);
}

// Starts the close exchange and returns at once. The stage goes from No to Flushing, then to Now
// when nothing is left unsent or to Asking when something is; the dialog leads from there to Now
// or back to No. A repeated request while flushing is ignored, and while asking it brings the
// dialog forward.
void GtkEngine::request_close() {
    if (!window_ || !web_view_) return;
    switch (closing_) {
    case Closing::Flushing:
    case Closing::Now:
        return;
    case Closing::Asking:
        if (unsent_dialog_) gtk_window_present(GTK_WINDOW(unsent_dialog_));
        return;
    case Closing::No:
        break;
    }
    // Takes the final geometry while the window still exists; the Quit menu item comes here
    // without passing through on_delete.
    track_geometry();
    closing_ = Closing::Flushing;
    // Numbers this attempt so that late answers can be told apart. If the counter stood at 4, this
    // attempt is 5; page_flushed raises it to 6, so a second answer carrying 5 is dropped, and the
    // next close becomes 7.
    unsigned attempt = ++close_attempt_;

    // Lives on the heap because the answer comes after this function has returned; the callback
    // takes ownership and frees it.
    struct Pending {
        GtkEngine* engine;
        unsigned attempt;
    };
    // Runs the text as the body of an async function, which is why the script may use await and
    // return. WebKit calls back once the page's promise has settled.
    webkit_web_view_call_async_javascript_function(
            web_view_, close_flush_script, -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GError* error = nullptr;
                JSCValue* value =
                        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                // A page that cannot run the script (gone, an error page) has
                // nothing of the writer's to send.
                bool unsent = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                if (value) g_object_unref(value);
                if (error) g_error_free(error);
                pending->engine->page_flushed(pending->attempt, unsent);
            },
            new Pending{this, attempt});
    close_timeout_ = g_timeout_add(
            close_flush_wait_ms,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<GtkEngine*>(data);
                // The source ends with this call, so its number is cleared first; otherwise
                // page_flushed would try to remove it as well.
                self->close_timeout_ = 0;
                // The current number is the right one here: page_flushed cancels this timeout
                // whenever it accepts an answer, so the timeout firing means the attempt is still
                // open.
                self->page_flushed(self->close_attempt_, true);
                return G_SOURCE_REMOVE;
            },
            this);
}

// Both the page's answer and the timeout come here, and the first one wins. Raising the counter
// and leaving the Flushing stage make the other one return at the first check.
void GtkEngine::page_flushed(unsigned attempt, bool unsent) {
    if (attempt != close_attempt_ || closing_ != Closing::Flushing) return;
    ++close_attempt_;
    if (close_timeout_) {
        g_source_remove(close_timeout_);
        close_timeout_ = 0;
    }
    if (!unsent) {
        close_window();
        return;
    }
    ask_about_unsent_text();
}

// Until the text can wait on the device, closing with unsent text is the
// writer's choice: keep the window (the page keeps sending) or lose it.
void GtkEngine::ask_about_unsent_text() {
    // With no window left there is nothing to ask about, so the exchange is simply reset.
    if (!window_) {
        closing_ = Closing::No;
        return;
    }
    closing_ = Closing::Asking;
    unsent_dialog_ = gtk_message_dialog_new(
            GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
            GTK_BUTTONS_NONE, "Some changes have not reached the service yet.");
    gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(unsent_dialog_),
            "Penwold keeps sending them while the window stays open. If you quit now, the text written since the last "
            "save is lost.");
    gtk_window_set_title(GTK_WINDOW(unsent_dialog_), unsent_dialog_title);
    gtk_dialog_add_buttons(GTK_DIALOG(unsent_dialog_), "Keep Waiting", GTK_RESPONSE_CANCEL, "Quit and Lose Them",
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter picks the choice that loses nothing.
    gtk_dialog_set_default_response(GTK_DIALOG(unsent_dialog_), GTK_RESPONSE_CANCEL);
    g_signal_connect(unsent_dialog_, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                         auto* self = static_cast<GtkEngine*>(data);
                         // Ignores a response from a dialog that is no longer the current one.
                         if (self->unsent_dialog_ != GTK_WIDGET(dialog)) return;
                         // Cleared before the dialog is destroyed, so that close_window below does
                         // not destroy it a second time.
                         self->unsent_dialog_ = nullptr;
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                         // Losing the text takes the explicit button. Escape or closing the dialog
                         // gives a different response and counts as keeping the window.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             self->close_window();
                             return;
                         }
                         // Back to the start, so the next close request asks the page to flush
                         // again and may find the text sent by then.
                         self->closing_ = Closing::No;
                     }),
                     this);
    gtk_widget_show_all(unsent_dialog_);
}

// Remembers the normal (not maximised, not full-screen) geometry, which is
// what a restored window goes back to.
void GtkEngine::track_geometry() {
    if (!window_ || state_.maximized || state_.fullscreen) return;
    // GDK learns the window manager's state change before the resize that
    // goes with it; the window-state signal can come later.
    if (auto* gdk_window = gtk_widget_get_window(window_)) {
        // When a 1200 by 800 window is maximised to 1920 by 1080, the resize can arrive while
        // state_.maximized is still false. GDK's flag is already set, so the function returns and
        // 1200 by 800 is kept.
        auto flags = gdk_window_get_state(gdk_window);
        if (flags & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) return;
    }
    int x = 0, y = 0, width = 0, height = 0;
    // Position and size are read with the counterparts of the calls create_window_impl restores
    // them with, so the saved numbers can be handed back unchanged.
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    state_.x = x;
    state_.y = y;
    state_.width = width;
    state_.height = height;
}

gboolean GtkEngine::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkEngine*>(data)->track_geometry();
    // FALSE lets GTK go on with its own handling of the event, which lays out the window at its
    // new size.
    return FALSE;
}

gboolean GtkEngine::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkEngine*>(data);
    // After the window is created these flags change here alone, from what the window manager
    // reports and not from what was requested.
    self->state_.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    self->state_.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
}

gboolean GtkEngine::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkEngine*>(data);
    self->track_geometry();
    if (self->closing_ == Closing::Now) return FALSE; // let GTK destroy the window
    self->request_close();
    // TRUE stops GTK from destroying the window now. It stays open until the page has answered,
    // and close_window then destroys it directly.
    return TRUE;
}

void GtkEngine::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkEngine*>(data);
    // The widgets die with the window, so both pointers are cleared; the other methods take null
    // to mean there is no window. label_ and state_ stay for window_state_impl.
    self->window_ = nullptr;
    self->web_view_ = nullptr;
    self->dialogs_.set_parent(nullptr);
    self->quit_impl();
}

// The page itself (window.close()) or an automation driver closing the
// browsing context: that caller has decided, and a driver ends the process
// right after, so the window goes at once.
void GtkEngine::on_web_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkEngine*>(data);
    // The geometry has to be read before close_window destroys the window.
    self->track_geometry();
    self->close_window();
}

gboolean GtkEngine::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    static_cast<GtkEngine*>(data)->on_script_message(value, reply);
    // TRUE tells WebKit that the reply is taken care of here, even if it is sent after this
    // returns.
    return TRUE;
}

void GtkEngine::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto* context = jsc_value_get_context(value);
    GObjectPtr<JSCContext> context_ref = retain(context);
    // WebKit lends the reply and the context for the duration of the signal, but the command may
    // answer later, so both get a reference of their own. They are held in shared pointers because
    // a std::function must be copyable.
    webkit_script_message_reply_ref(reply);
    std::shared_ptr<WebKitScriptMessageReply> reply_ref(reply, webkit_script_message_reply_unref);

    // The caller is what the host knows: this window's label and the URL its
    // web view shows. Nothing the page says about itself is trusted.
    commands::Caller caller{label_,
                            web_view_ && webkit_web_view_get_uri(web_view_) ? webkit_web_view_get_uri(web_view_) : ""};
    std::string message;
    // Anything but a string leaves the message empty; it is still passed on, so the handler has to
    // cope with an empty text.
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        message = text ? text.get() : "";
    }
    if (!message_handler_) {
        // Answers with an error so that the page's promise is rejected instead of staying open.
        webkit_script_message_reply_return_error_message(reply, "the host is not ready");
        return;
    }
    auto shared_context = std::shared_ptr<JSCContext>(context_ref.release(), [](JSCContext* c) { g_object_unref(c); });
    // The reply function captures no pointer to the engine, so it does not depend on the engine
    // still existing. It calls WebKit directly and therefore has to be called on the main thread.
    message_handler_(std::move(message), std::move(caller), [reply_ref, shared_context](commands::Result result) {
        // A failed command still resolves the page's promise, with an "err" envelope. The promise
        // is rejected just when the host cannot produce a reply at all.
        auto text = envelope(result);
        JSCValue* answer = jsc_value_new_string(shared_context.get(), text.c_str());
        if (!answer) {
            webkit_script_message_reply_return_error_message(reply_ref.get(), "could not build the reply");
            return;
        }
        webkit_script_message_reply_return_value(reply_ref.get(), answer);
        g_object_unref(answer);
    });
}

void GtkEngine::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Penwold");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Passes the engine pointer on, so on_create_web_view can find the web view when the driver
    // asks for one.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkEngine::on_create_web_view), data);
}

// Hands out the existing web view instead of creating one. WebKit accepts it because
// create_window_impl built it as controlled by automation.
WebKitWebView* GtkEngine::on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // The automation session drives the one main window.
    return static_cast<GtkEngine*>(data)->web_view_;
}

} // namespace penwold::platform::linux_gtk
