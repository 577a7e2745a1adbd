/*
 * Finds a newer release in the feed and installs it on request, with libcurl as one way to fetch.
 * check stores each release it finds under a new id and gives the page a record with that id;
 * download_and_install takes the id back, works from the stored release, and sets the path that
 * restart_target answers. The mutex guards the pending releases, the id counter and the installed
 * path, and is not held during a fetch or an install. The two commands at the end expose this to
 * the page.
 */
#include "updates/updater.h"

#include "base/url.h"
#include "log/log.h"
#include "updates/install.h"
#include "updates/minisign.h"

#include <curl/curl.h>

namespace penwold::updates {

namespace {

// What one transfer shares with its write callback. It lives on the fetching function's stack,
// which is enough because curl_easy_perform returns only when the transfer is over.
struct Download {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
    const std::function<void(std::size_t, std::size_t)>* progress = nullptr;
    CURL* handle = nullptr;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    const std::size_t n = size * count;
    // Tested before the append, so the body never grows past the limit. Returning 0 for a
    // non-empty block makes libcurl abort with a write error; too_large tells that apart from
    // other failures.
    if (d->body.size() + n > d->limit) {
        d->too_large = true;
        return 0;
    }
    d->body.append(data, n);
    // The second test is for an empty std::function, which check passes and which would throw if
    // called.
    if (d->progress && *d->progress) {
        curl_off_t total = 0;
        // libcurl gives -1 when the length is unknown; progress then gets 0.
        curl_easy_getinfo(d->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        (*d->progress)(d->body.size(), total > 0 ? static_cast<std::size_t>(total) : 0);
    }
    return n;
}

// Releases come over https, or plain http from this machine (a local feed).
bool allowed_address(const std::string& url) {
    // rfind from position 0 looks only at the start of the string, so this is a prefix test; it is
    // case-sensitive.
    if (url.rfind("https://", 0) == 0) return true;
    if (url.rfind("http://", 0) != 0) return false;
    auto rest = url.substr(7);
    for (const char* host : {"127.0.0.1:", "127.0.0.1/", "localhost:", "localhost/", "[::1]:", "[::1]/"})
        if (rest.rfind(host, 0) == 0) return true;
    return false;
}

} // namespace

Fetch curl_fetch() {
    return [](const std::string& url, std::size_t limit,
              const std::function<void(std::size_t, std::size_t)>& progress) -> ErrorOr<std::string> {
        if (!allowed_address(url)) return Error("updates come only over https (or http from this computer): " + url);
        CURL* curl = curl_easy_init();
        if (!curl) return Error("the download could not start");
        Download d;
        d.limit = limit;
        d.progress = &progress;
        d.handle = curl;
        struct curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json, application/octet-stream");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect may lead only to https, even when the first address was plain http.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
        // Gives up after 60 seconds below one byte a second. There is no limit on the whole
        // transfer, so a large archive on a slow line can still finish.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
        // Keeps libcurl from using signals, which act on the whole process and not just on this
        // thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        // The status must be read before the handle is cleaned up, and the header list must live
        // until the transfer has ended.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // Comes before the code test, since an oversized body also ends in a libcurl error and
        // would get the vaguer message.
        if (d.too_large) return Error("the download is larger than an update may be");
        if (code != CURLE_OK) return Error(std::string("the download failed: ") + curl_easy_strerror(code));
        // A 404 is still CURLE_OK here, and without this test its error page would pass for the
        // body.
        if (status != 200) return Error("the release server answered " + std::to_string(status));
        return std::move(d.body);
    };
}

Updater::Updater(UpdaterConfig config, Fetch fetch) : config_(std::move(config)), fetch_(std::move(fetch)) {}

ErrorOr<commands::Json> Updater::check() {
    if (config_.feed_url.empty() || config_.public_key.empty()) {
        log::info("updates: no release feed or no release key is configured; nothing to check");
        return commands::Json(nullptr);
    }
    auto body = fetch_(config_.feed_url, kFeedLimit, {});
    if (body.is_error()) return body.error();
    auto release = read_feed(body.value(), config_.running_version, config_.platform);
    if (release.is_error()) return release.error();
    if (!release.value()) return commands::Json(nullptr);
    const Release& found = *release.value();
    // Locked only after the fetch. Checking twice stores the same release twice, as 1 and 2 for
    // example, and either id can be installed.
    std::lock_guard lock(mutex_);
    const std::int64_t rid = next_rid_++;
    pending_[rid] = found;
    return commands::Json{{"rid", rid},         {"version", found.version}, {"currentVersion", config_.running_version},
                          {"date", found.date}, {"body", found.notes},      {"rawJson", found.raw_json}};
}

ErrorOr<void> Updater::download_and_install(std::int64_t rid,
                                            const std::function<void(std::size_t, std::size_t)>& progress) {
    Release release;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(rid);
        if (it == pending_.end()) return Error("no such update; check for updates again");
        // Copied so that the lock can go before the download, while other calls may change the
        // map.
        release = it->second;
    }
    // Every check that needs no download comes first.
    auto key = parse_public_key(config_.public_key);
    if (key.is_error()) return key.error();
    auto signature = parse_signature(release.signature);
    if (signature.is_error()) return signature.error();
    auto signed_version = trusted_field(signature.value(), "version");
    // Stops a signature made for 1.2.0 from being offered as 1.3.0. The comment is not yet
    // verified at this point; verify below covers the same text, so the match counts only after
    // that.
    if (!signed_version || *signed_version != release.version)
        return Error("the signature is for version " + signed_version.value_or("(none)") + ", not " + release.version +
                     " as the feed says");
    auto root = installation_root(config_.executable);
    if (root.is_error()) return root.error();

    auto archive = fetch_(release.url, kArchiveLimit, progress);
    if (archive.is_error()) return archive.error();
    // Must stay ahead of install_archive, which is given no key or signature to check.
    auto verified = verify(key.value(), signature.value(), archive.value());
    if (verified.is_error()) return verified.error();
    auto installed = install_archive(root.value(), release.version, archive.value());
    if (installed.is_error()) return installed.error();
    log::info("updates: installed " + release.version + " at " + installed.value().string());
    std::lock_guard lock(mutex_);
    installed_ = installed.value();
    // Only success uses up the id; after a failure the same id can be tried again.
    pending_.erase(rid);
    return {};
}

std::optional<std::filesystem::path> Updater::restart_target() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

ErrorOr<void> register_updater_commands(commands::Registry& registry, Updater& updater) {
    using commands::Context;
    using commands::Result;
    // The handlers hold `updater` by reference, so it must outlive their use by the registry.
    TRY((registry.add<>("updater_check", commands::Kind::Async, {}, [&updater](const Context&) -> Result {
        auto record = updater.check();
        if (record.is_error()) {
            log::warn("updates: the check failed: " + record.error().message());
            return record.error();
        }
        return commands::Reply(record.value());
    })));
    TRY((registry.add<std::int64_t, commands::Channel>(
            "updater_download_and_install", commands::Kind::Async, {"rid", "onEvent"},
            [&updater](const Context&, std::int64_t rid, commands::Channel channel) -> Result {
                // Bytes at the last message sent. A 600 KiB download in 16 KiB pieces reports at
                // 256, 512 and 600 KiB, the last because received equals total. With an unknown
                // total of 0, a remainder below one step goes unreported.
                std::size_t reported = 0;
                auto done = updater.download_and_install(rid, [&](std::size_t received, std::size_t total) {
                    // A message a quarter of a megabyte, not one a network read.
                    if (received - reported < (256u << 10) && received != total) return;
                    reported = received;
                    channel.send({{"event", "Progress"}, {"data", {{"received", received}, {"contentLength", total}}}});
                });
                // Ends the channel on success and failure alike, before the result is answered.
                channel.end();
                if (done.is_error()) {
                    log::warn("updates: the install failed: " + done.error().message());
                    return done.error();
                }
                return commands::Reply::null();
            })));
    return {};
}

} // namespace penwold::updates
