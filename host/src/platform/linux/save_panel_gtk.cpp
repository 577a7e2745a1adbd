/*
 * Shows the native save panel on the main thread while the calling thread waits for the answer.
 * The request travels as a posted task, and the answer comes back through a promise that the
 * response handler fulfils. A cancelled panel yields an empty optional, a local choice its path,
 * and a location without a local path an error.
 */
#include "platform/linux/save_panel_gtk.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace penwold::platform::linux_gtk {

namespace {

using Answer = ErrorOr<std::optional<std::filesystem::path>>;
using Promise = std::promise<Answer>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes back the heap-allocated pointer made at connect time, so it is freed on every branch.
    std::unique_ptr<std::shared_ptr<Promise>> promise(static_cast<std::shared_ptr<Promise>*>(data));
    if (response != GTK_RESPONSE_ACCEPT) {
        (*promise)->set_value(std::optional<std::filesystem::path>());
    } else {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        char* path = file ? g_file_get_path(file) : nullptr;
        if (path) {
            (*promise)->set_value(std::optional<std::filesystem::path>(std::filesystem::path(path)));
        } else {
            char* uri = file ? g_file_get_uri(file) : nullptr;
            (*promise)->set_value(Error("the chosen location " + std::string(uri ? uri : "(none)") +
                                        " is not a file on this computer"));
            g_free(uri);
        }
        g_free(path);
        if (file) g_object_unref(file);
    }
    // Drops the reference from creation, which kept the panel alive after the posted task
    // returned.
    g_object_unref(dialog);
}

} // namespace

ErrorOr<std::optional<std::filesystem::path>> GtkSavePanel::choose(const std::string& name) {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<Promise>();
    auto answer = promise->get_future();
    main_thread_.post([name, promise] {
        // No title, filter or parent: the system's own save panel, free-standing.
        GtkFileChooserNative* native =
                gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        // The panel asks before replacing a file; the command does not ask again.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
            gtk_file_chooser_set_current_folder(chooser, downloads);
        gtk_file_chooser_set_current_name(chooser, name.c_str());
        g_signal_connect(native, "response", G_CALLBACK(on_response), new std::shared_ptr<Promise>(promise));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    });
    // Blocks until the user responds, so call this off the main thread: the loop there must be
    // free to run the task.
    return answer.get();
}

} // namespace penwold::platform::linux_gtk
