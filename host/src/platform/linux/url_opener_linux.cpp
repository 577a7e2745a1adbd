/*
 * Hands URLs and files to the desktop by starting a separate program or by asking the file manager
 * over D-Bus. Both public methods end in `spawn_opener`, except when the file manager has already
 * replied to a reveal.
 */
#include "platform/linux/url_opener_linux.h"

#include "platform/linux/gobject_ptr.h"

#include <gio/gio.h>

namespace penwold::platform::linux_gtk {

ErrorOr<void> LinuxUrlOpener::spawn_opener(const std::string& argument) {
    gchar* argv[] = {const_cast<gchar*>(opener_.c_str()), const_cast<gchar*>(argument.c_str()), nullptr};
    GError* raw_error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself: the
    // browser runs detached from the host.
    auto flags =
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    // Returns as soon as the child has been started, so an error here means that it could not be
    // launched; its later exit status is not seen.
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        return Error("could not run " + opener_ + ": " + (error ? error->message : "unknown error"));
    }
    return {};
}

ErrorOr<void> LinuxUrlOpener::open_url(const std::string& url) {
    return spawn_opener(url);
}

ErrorOr<void> LinuxUrlOpener::reveal_file(const std::filesystem::path& path) {
    GError* raw_error = nullptr;
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    // Owned just to be freed: without a bus, the code goes on to open the folder.
    GErrorPtr bus_error(raw_error);
    if (bus) {
        auto uri = GCharPtr(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (uri) {
            GVariantBuilder items;
            g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
            g_variant_builder_add(&items, "s", uri.get());
            // The earlier pointer may already belong to `bus_error`, and GLib needs a null one for
            // the next call.
            raw_error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                    bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error);
            GErrorPtr call_error(raw_error);
            if (reply) {
                g_variant_unref(reply);
                return {};
            }
        }
    }
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as no
    // directory. So /a/notes.txt opens /a, while a directory /a/b opens itself.
    auto folder = std::filesystem::is_directory(path, ec) ? path : path.parent_path();
    return spawn_opener(folder.string());
}

} // namespace penwold::platform::linux_gtk
