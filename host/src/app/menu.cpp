/*
 * Builds the menu bar as plain values and turns chosen items into page scripts or a URL. An own
 * item is known by its identifier string, which build_menu_bar writes and menu_action compares, so
 * a renamed identifier must change in both places. Standard items carry an enum value instead, and
 * for Undo and Redo history_script supplies the script to run.
 */
#include "app/menu.h"

namespace penwold::app {

// Leaves shortcut at its default, Intercept, so an accelerator given here is taken by the window
// before the page sees the key. The standard field keeps its default, About, and means nothing for
// this type.
MenuItem MenuItem::own(std::string label, std::string identifier, std::string accelerator) {
    MenuItem item;
    item.type = Type::Own;
    item.label = std::move(label);
    item.identifier = std::move(identifier);
    item.accelerator = std::move(accelerator);
    return item;
}

MenuItem MenuItem::standard_item(StandardItem standard, std::string label, std::string accelerator, Shortcut shortcut) {
    MenuItem item;
    item.type = Type::Standard;
    item.label = std::move(label);
    item.standard = standard;
    item.accelerator = std::move(accelerator);
    item.shortcut = shortcut;
    return item;
}

MenuItem MenuItem::separator() {
    // A default MenuItem has type Separator, so nothing needs setting.
    return MenuItem{};
}

MenuBar build_menu_bar(std::string_view product_name) {
    std::string product(product_name);
    // Hide Others and Show All are left out: a Linux desktop has no notion of
    // hiding the other applications.
    return {
            Menu{product,
                 {
                         MenuItem::standard_item(StandardItem::About, "About " + product),
                         MenuItem::own("Check for Updates…", "check-updates"),
                         MenuItem::own("Release Notes", "release-notes"),
                         MenuItem::separator(),
                         MenuItem::standard_item(StandardItem::Hide, "Hide " + product),
                         MenuItem::separator(),
                         MenuItem::standard_item(StandardItem::Quit, "Quit " + product, "CmdOrCtrl+Q"),
                 }},
            Menu{"File",
                 {
                         MenuItem::own("New Document", "new-document", "CmdOrCtrl+N"),
                         MenuItem::separator(),
                         MenuItem::standard_item(StandardItem::CloseWindow, "Close Window", "CmdOrCtrl+W"),
                 }},
            Menu{"Edit",
                 {
                         MenuItem::standard_item(StandardItem::Undo, "Undo", "CmdOrCtrl+Z", Shortcut::DisplayOnly),
                         MenuItem::standard_item(StandardItem::Redo, "Redo", "CmdOrCtrl+Shift+Z",
                                                 Shortcut::DisplayOnly),
                         MenuItem::separator(),
                         MenuItem::standard_item(StandardItem::Cut, "Cut", "CmdOrCtrl+X", Shortcut::DisplayOnly),
                         MenuItem::standard_item(StandardItem::Copy, "Copy", "CmdOrCtrl+C", Shortcut::DisplayOnly),
                         MenuItem::standard_item(StandardItem::Paste, "Paste", "CmdOrCtrl+V", Shortcut::DisplayOnly),
                         MenuItem::standard_item(StandardItem::SelectAll, "Select All", "CmdOrCtrl+A",
                                                 Shortcut::DisplayOnly),
                         MenuItem::separator(),
                         MenuItem::own("Find…", "find", "CmdOrCtrl+F"),
                 }},
            Menu{"View",
                 {
                         MenuItem::own("Reload", "reload", "CmdOrCtrl+R"),
                 }},
            Menu{"Window",
                 {
                         MenuItem::standard_item(StandardItem::Minimize, "Minimize", "CmdOrCtrl+M"),
                         MenuItem::standard_item(StandardItem::Maximize, "Maximize"),
                         MenuItem::separator(),
                         MenuItem::standard_item(StandardItem::Fullscreen, "Fullscreen", "F11"),
                 }},
    };
}

std::optional<MenuAction> menu_action(std::string_view identifier, std::string_view product_site_origin) {
    using Type = MenuAction::Type;
    // The window intercepts CmdOrCtrl+F, so the page gets a synthetic keydown in its place. It is
    // dispatched on window itself and carries metaKey rather than ctrlKey, so it reaches listeners
    // on window that accept the meta form. New Document below works the same way with "n".
    if (identifier == "find")
        return MenuAction{Type::RunScript,
                          "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', metaKey: true }))"};
    if (identifier == "new-document")
        return MenuAction{Type::RunScript,
                          "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', metaKey: true }))"};
    if (identifier == "reload") return MenuAction{Type::RunScript, "window.location.reload()"};
    if (identifier == "check-updates")
        return MenuAction{Type::RunScript, "window.dispatchEvent(new CustomEvent('penwold:check-updates'))"};
    if (identifier == "release-notes") {
        // Trailing slashes go first, since an origin ending in "/" would otherwise give
        // "//changelog".
        std::string origin(product_site_origin);
        while (!origin.empty() && origin.back() == '/') origin.pop_back();
        return MenuAction{Type::OpenUrl, origin + "/changelog"};
    }
    return std::nullopt;
}

// Any item other than Redo yields the undo script.
std::string history_script(StandardItem undo_or_redo) {
    bool redo = undo_or_redo == StandardItem::Redo;
    // dispatchEvent returns false when a listener cancels the key, and execCommand is then
    // skipped, so one click never undoes twice. That depends on cancelable being true: without it
    // the call would return true even after the editor had handled the key. The flags bubbles and
    // composed let the event climb from the focused element to outer listeners, across shadow
    // roots too. For Redo the script holds shiftKey: true and execCommand('redo').
    return std::string(
                   "(() => { const target = document.activeElement || document.body;"
                   " const key = new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, shiftKey: ") +
           (redo ? "true" : "false") +
           ", bubbles: true, cancelable: true, composed: true });"
           " if (target.dispatchEvent(key)) document.execCommand('" +
           (redo ? "redo" : "undo") + "'); })()";
}

} // namespace penwold::app
