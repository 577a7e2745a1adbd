#pragma once

// What a backend hands the composition root once the display is open: the
// main thread, the window engine, the URL opener and the keychain. Members
// are destroyed in reverse order, so the engine goes before its dialogs and
// the main thread last.

#include "commands/fonts.h"
#include "commands/save_export.h"
#include "commands/url_opener.h"
#include "platform/dialogs.h"
#include "platform/engine.h"
#include "platform/main_thread.h"
#include "vault/keychain.h"

#include <filesystem>
#include <memory>
#include <string>

namespace penwold::platform {

struct PlatformOptions {
    std::string program_name;     // the X11 class / Wayland app id
    std::string application_name; // shown by the desktop
    AboutInfo about;
    std::filesystem::path web_data_directory;
    std::string opener_command;
};

struct Platform {
    std::unique_ptr<MainThread> main_thread;
    std::unique_ptr<commands::UrlOpener> opener;
    std::unique_ptr<commands::SavePanel> save_panel;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<vault::Keychain> keychain;
    std::unique_ptr<commands::FontService> fonts;
    std::unique_ptr<commands::FontPanel> font_panel;
};

} // namespace penwold::platform
