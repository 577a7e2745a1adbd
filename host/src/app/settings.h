#pragma once

// Origins and the opener command: shipped defaults, then the host's config
// file, then environment variables, each overriding the one before.

#include "base/error_or.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace penwold::app {

struct Settings {
    std::string service_origin{"http://127.0.0.1:5290"};
    std::string staging_service_origin{"http://127.0.0.1:5291"};
    std::string identity_origin{"http://127.0.0.1:5290"};
    std::string identity_dev_origin{"http://localhost:5290"};
    std::vector<std::string> avatar_image_origins;
    std::string product_site_origin{"http://127.0.0.1:5290"};
    // The program that opens URLs and folders; it gets one argument.
    std::string opener_command{"xdg-open"};
    // The release feed (a latest.json URL) and the release-signing key (the
    // Base64 of a minisign public-key file); updates are off without both.
    std::string update_feed_url;
    std::string update_public_key;
    // What the settings file held that nothing reads (a misspelt key, most
    // likely), one line each; the host logs them once the log is open.
    std::vector<std::string> warnings;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup process_environment();

// $PENWOLD_HOST_CONFIG, else $XDG_CONFIG_HOME/penwold/host.json.
std::filesystem::path default_settings_path(const EnvironmentLookup&);

// `shipped_defaults` is the repository's config/defaults.json (compiled in).
// A missing config file is fine; an unreadable or malformed one, or a value
// that is not an origin, is an error naming the culprit.
ErrorOr<Settings> load_settings(std::string_view shipped_defaults, const std::filesystem::path& config_file,
                                const EnvironmentLookup&);

// The compiled-in copy of config/defaults.json ("{}" when the build had none).
std::string_view shipped_defaults();

} // namespace penwold::app
