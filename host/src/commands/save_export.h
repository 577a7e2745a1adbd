#pragma once

// save_export: the page hands over an exported file's proposed name and its
// bytes; the writer picks where it goes in the system's save panel and the
// bytes are written there atomically. Replies with the path, or null when
// the panel was cancelled.

#include "base/error_or.h"
#include "commands/registry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penwold::commands {

// The system's save panel; each platform provides one.
class SavePanel {
public:
    virtual ~SavePanel() = default;
    // Shows the panel with `name` proposed (starting in the Downloads folder
    // when there is one) and waits for the writer: the chosen path, nullopt
    // when cancelled, an error when the choice is no file-system path. Called
    // from a task thread, never the main thread.
    virtual ErrorOr<std::optional<std::filesystem::path>> choose(const std::string& name) = 0;
};

// The name proposed in the panel: the last piece after any "/" or "\",
// without NUL characters; "penwold-export" when nothing but white space is left.
std::string clean_export_name(std::string_view name);

// Writes the bytes to `path`, creating the file or replacing it whole: into a
// temporary file in the same folder, flushed, then renamed over the target,
// so that a failed write never leaves half a file. Errors carry the system's text.
ErrorOr<void> write_file_atomically(const std::filesystem::path& path, const Bytes& bytes);

ErrorOr<void> register_save_export(Registry& registry, SavePanel* panel);

} // namespace penwold::commands
