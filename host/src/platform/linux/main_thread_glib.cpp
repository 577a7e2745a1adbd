#include "platform/linux/main_thread_glib.h"

#include <glib.h>

namespace penwold::platform::linux_gtk {

void GlibMainThread::post(std::function<void()> task) {
    auto* owned = new std::function<void()>(std::move(task));
    // Always through an idle source, even from the main thread, so a task
    // never runs inside the code that posted it.
    g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace penwold::platform::linux_gtk
