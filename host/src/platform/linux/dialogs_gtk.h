/*
 * Shows the about dialog over a main window it holds as a plain pointer and never releases.
 */
#pragma once

#include "platform/dialogs.h"

#include <gtk/gtk.h>

namespace penwold::platform::linux_gtk {

class GtkDialogs final : public Dialogs {
public:
    void set_parent(GtkWindow* parent) { parent_ = parent; }
    void show_about(const AboutInfo&) override;

private:
    GtkWindow* parent_{nullptr};
};

} // namespace penwold::platform::linux_gtk
