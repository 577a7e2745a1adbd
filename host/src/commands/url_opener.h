#pragma once

#include "base/error_or.h"

#include <filesystem>
#include <string>

namespace penwold::commands {

// The user's default browser and file manager, as the open_url and
// reveal_file commands need them; each platform provides one.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Opens an http or https URL (already checked) in the default browser,
    // detached from the host.
    virtual ErrorOr<void> open_url(const std::string& url) = 0;
    // Shows the file selected in the file manager, or at least its folder.
    virtual ErrorOr<void> reveal_file(const std::filesystem::path& path) = 0;
};

} // namespace penwold::commands
