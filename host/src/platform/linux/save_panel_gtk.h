#pragma once

// The save panel of save_export on Linux: GtkFileChooserNative (the desktop
// portal's dialog where there is one), shown from the main thread while the
// command's task waits for the answer.

#include "commands/save_export.h"
#include "platform/main_thread.h"

namespace penwold::platform::linux_gtk {

class GtkSavePanel final : public commands::SavePanel {
public:
    explicit GtkSavePanel(MainThread& main_thread) : main_thread_(main_thread) {}
    ErrorOr<std::optional<std::filesystem::path>> choose(const std::string& name) override;

private:
    MainThread& main_thread_;
};

} // namespace penwold::platform::linux_gtk
