#pragma once

#include "platform/main_thread.h"

namespace penwold::platform::linux_gtk {

// Posts to GLib's default main context, which the GTK main loop runs.
class GlibMainThread final : public MainThread {
public:
    void post(std::function<void()> task) override;
};

} // namespace penwold::platform::linux_gtk
