/*
 * Limits command calls to known windows showing pages of known origins. for_page builds the set
 * from the URL the host loads, and check tests the window label first, then the page's origin;
 * both must pass. Empty lists refuse everything.
 */
#include "commands/permissions.h"

#include <algorithm>

namespace penwold::commands {

ErrorOr<PermissionSet> PermissionSet::for_page(std::string_view page_url) {
    auto url = parse_url(page_url);
    if (url.is_error())
        return Error("the page URL \"" + std::string(page_url) + "\" has no origin: " + url.error().message());
    if (url->scheme != "http" && url->scheme != "https")
        return Error("the page URL \"" + std::string(page_url) + "\" is not http or https");
    // Only scheme, host and port are copied, so the page's path plays no part in the pattern.
    OriginPattern exact;
    exact.scheme = url->scheme;
    exact.host = url->host;
    exact.port = url->effective_port();
    return PermissionSet({"main"}, {exact});
}

ErrorOr<void> PermissionSet::check(const Caller& caller, std::string_view command) const {
    std::string name(command);
    if (std::find(windows_.begin(), windows_.end(), caller.window_label) == windows_.end())
        return Error("command `" + name + "` is not allowed from the window `" + caller.window_label + "`");
    // The caller's URL is parsed on each call, so the decision follows the page named in that
    // call.
    auto url = parse_url(caller.page_url);
    if (url.is_error()) return Error("command `" + name + "` is not allowed from this page");
    bool allowed = std::any_of(origins_.begin(), origins_.end(),
                               [&](const OriginPattern& pattern) { return pattern.matches(*url); });
    if (!allowed) return Error("command `" + name + "` is not allowed from the origin " + url->origin());
    return {};
}

} // namespace penwold::commands
