#include "platform/linux/dialogs_gtk.h"

namespace penwold::platform::linux_gtk {

void GtkDialogs::show_about(const AboutInfo& info)
{
    gtk_show_about_dialog(parent_, "program-name", info.product_name.c_str(), "title", ("About " + info.product_name).c_str(),
        "version", info.version.c_str(), "logo-icon-name", "penwold", "comments", "A writing workspace for long-form work",
        nullptr);
}

} // namespace penwold::platform::linux_gtk
