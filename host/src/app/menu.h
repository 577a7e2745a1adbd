#pragma once

// The menu bar as data, and what the program's own items do. The platform
// layer turns the model into real menus; standard items perform the
// platform's standard action.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::app {

enum class StandardItem {
    About,
    Hide,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    Maximize,
    Fullscreen,
};

// Whether the window takes the shortcut before the page sees the key.
// Editing shortcuts stay with the page, whose editor keeps its own history
// and clipboard handling; the menu only shows them.
enum class Shortcut { Intercept, DisplayOnly };

struct MenuItem {
    enum class Type { Own, Standard, Separator };
    Type type{Type::Separator};
    std::string label;
    std::string identifier;                     // own items only
    StandardItem standard{StandardItem::About}; // standard items only
    std::string accelerator;                    // "CmdOrCtrl+Shift+Z", "F11", or empty
    Shortcut shortcut{Shortcut::Intercept};

    static MenuItem own(std::string label, std::string identifier, std::string accelerator = {});
    static MenuItem standard_item(StandardItem, std::string label, std::string accelerator = {},
                                  Shortcut = Shortcut::Intercept);
    static MenuItem separator();
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

using MenuBar = std::vector<Menu>;

// Application menu first, then File, Edit, View, Window.
MenuBar build_menu_bar(std::string_view product_name);

struct MenuAction {
    enum class Type { RunScript, OpenUrl };
    Type type;
    std::string value; // the script line, or the URL to open
};

// What an own item does; nullopt for identifiers that are not ours.
std::optional<MenuAction> menu_action(std::string_view identifier, std::string_view product_site_origin);

// What Edit › Undo and Redo run in the page: the shortcut the page's editor
// answers (Ctrl+Z, Ctrl+Shift+Z) sent to the focused element, so the menu and
// the keys share the editor's one history. Where nothing takes the key (a
// plain text field), the web view's own editing command runs instead.
std::string history_script(StandardItem undo_or_redo);

} // namespace penwold::app
