/*
 * Opens the display, then builds the platform's parts in dependency order and returns them in one
 * Platform, whose owning pointers move to the caller while the objects stay at the same addresses.
 */
#include "platform/linux/linux_platform.h"

#include "platform/linux/dialogs_gtk.h"
#include "platform/linux/fonts_linux.h"
#include "platform/linux/gtk_engine.h"
#include "platform/linux/keychain_libsecret.hpp"
#include "platform/linux/main_thread_glib.h"
#include "platform/linux/save_panel_gtk.h"
#include "platform/linux/url_opener_linux.h"

#include <gtk/gtk.h>

namespace penwold::platform::linux_gtk {

ErrorOr<Platform> start_platform(int& argc, char**& argv, const PlatformOptions& options) {
    if (!gtk_init_check(&argc, &argv)) return Error("cannot open the display");
    g_set_prgname(options.program_name.c_str());
    g_set_application_name(options.application_name.c_str());

    Platform platform;
    // Must come before the save panel and the font panel, which are both built from a dereference
    // of this pointer.
    platform.main_thread = std::make_unique<GlibMainThread>();
    platform.opener = std::make_unique<LinuxUrlOpener>(options.opener_command);
    platform.save_panel = std::make_unique<GtkSavePanel>(*platform.main_thread);
    // Held in a local until the engine has been built from the object; the later move hands over
    // ownership without moving the object itself.
    auto dialogs = std::make_unique<GtkDialogs>();
    // The engine makes the main window the dialogs' parent once it exists.
    platform.engine = std::make_unique<GtkEngine>(*dialogs, options.about, options.web_data_directory);
    platform.dialogs = std::move(dialogs);
    platform.keychain = std::make_unique<LibsecretKeychain>();
    platform.fonts = std::make_unique<FontconfigFontService>();
    platform.font_panel = std::make_unique<GtkFontPanel>(*platform.main_thread);
    return platform;
}

} // namespace penwold::platform::linux_gtk
