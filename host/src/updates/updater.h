#pragma once

// The updater the page drives: a check of the release feed, then on the
// writer's word the download, the signature check, the install, and the path
// that the restart runs.

#include "base/error_or.h"
#include "commands/registry.h"
#include "updates/feed.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace penwold::updates {

// Fetches a URL's body, at most `limit` bytes; `progress(received, total)`
// (total 0 when unknown) as it arrives.
using Fetch = std::function<ErrorOr<std::string>(const std::string& url, std::size_t limit,
                                                 const std::function<void(std::size_t, std::size_t)>& progress)>;

// libcurl: certificates verified, redirects followed, https or loopback http only.
Fetch curl_fetch();

struct UpdaterConfig {
    std::string feed_url;   // none: updates are off
    std::string public_key; // Base64 of the minisign public-key file; none: updates are off
    std::string running_version;
    std::filesystem::path executable; // where this program runs from
    std::string platform = platform_key();
};

constexpr std::size_t kFeedLimit = 1 << 20;         // 1 MiB
constexpr std::size_t kArchiveLimit = 512ull << 20; // 512 MiB

class Updater {
public:
    Updater(UpdaterConfig config, Fetch fetch);

    // The update record for the page ({rid, version, currentVersion, date,
    // body, rawJson}) or null when there is nothing newer.
    ErrorOr<commands::Json> check();
    // Downloads the release `rid` names, checks its signature and version,
    // and installs it. Nothing changes unless every check passed.
    ErrorOr<void> download_and_install(std::int64_t rid, const std::function<void(std::size_t, std::size_t)>& progress);
    // What a restart should run: the installed update once there is one.
    std::optional<std::filesystem::path> restart_target() const;

private:
    UpdaterConfig config_;
    Fetch fetch_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, Release> pending_;
    std::int64_t next_rid_ = 1;
    std::optional<std::filesystem::path> installed_;
};

// updater_check and updater_download_and_install.
ErrorOr<void> register_updater_commands(commands::Registry& registry, Updater& updater);

} // namespace penwold::updates
