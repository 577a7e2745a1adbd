#include "platform/linux/dialogs_gtk.h"

#include "app/build_info.h"
#include "platform/linux/gobject_ptr.h"

namespace penwold::platform::linux_gtk {

GObjectPtr<GdkPixbuf> product_icon() {
    auto data = app::icon_png();
    auto* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr))
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    auto result = retain(pixbuf);
    g_object_unref(loader);
    return result;
}

void GtkDialogs::show_about(const AboutInfo& info) {
    auto logo = product_icon();
    // Transient for the main window and modal: it opens over the window and
    // keeps the writer's input until it is closed.
    gtk_show_about_dialog(parent_, "modal", parent_ ? TRUE : FALSE, "program-name", info.product_name.c_str(), "title",
                          ("About " + info.product_name).c_str(), "version", info.version.c_str(), "logo", logo.get(),
                          "comments", "A writing workspace for long-form work", nullptr);
}

} // namespace penwold::platform::linux_gtk
