#pragma once

// Installed fonts on Linux: fontconfig lists a family's faces, FreeType reads
// each face's OS/2 table, and the Fonts panel is GTK's font chooser.

#include "commands/fonts.h"
#include "platform/main_thread.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace penwold::platform::linux_gtk {

class FontconfigFontService final : public commands::FontService {
public:
    std::vector<commands::FaceDescriptor> faces_named(const std::string& family) override;
};

// The panel target: one font chooser per process, living on the main thread,
// that remembers the font last set in it or chosen.
class GtkFontPanel final : public commands::FontPanel {
public:
    explicit GtkFontPanel(MainThread& main_thread) : main_thread_(main_thread) {}
    ~GtkFontPanel() override;
    void open(const std::string& family) override;
    void set_handlers(std::function<void(const std::string& family)> on_pick,
                      std::function<void(const std::string& warning)> on_warning) override;
    bool choose(const std::string& family) override;

private:
    void show(const std::string& family);
    void report(GtkFontChooser* chooser);
    static void on_response(GtkDialog* dialog, int response, gpointer self);
    static void on_activated(GtkFontChooser* chooser, const char* font, gpointer self);

    MainThread& main_thread_;
    GtkWidget* dialog_{nullptr};
    std::string remembered_; // the font description last set or chosen
    std::function<void(const std::string& family)> on_pick_;
    std::function<void(const std::string& warning)> on_warning_;
};

} // namespace penwold::platform::linux_gtk
