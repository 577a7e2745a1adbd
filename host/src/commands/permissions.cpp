#include "commands/permissions.h"

#include <algorithm>

namespace penwold::commands {

PermissionSet PermissionSet::standard()
{
    std::vector<OriginPattern> origins;
    for (auto text : { "http://127.0.0.1:*", "http://localhost:*" })
        origins.push_back(OriginPattern::parse(text).release_value());
    return PermissionSet({ "main" }, std::move(origins));
}

ErrorOr<void> PermissionSet::check(const Caller& caller, std::string_view command) const
{
    std::string name(command);
    if (std::find(windows_.begin(), windows_.end(), caller.window_label) == windows_.end())
        return Error("command `" + name + "` is not allowed from the window `" + caller.window_label + "`");
    auto url = parse_url(caller.page_url);
    if (url.is_error())
        return Error("command `" + name + "` is not allowed from this page");
    bool allowed = std::any_of(origins_.begin(), origins_.end(), [&](const OriginPattern& pattern) { return pattern.matches(*url); });
    if (!allowed)
        return Error("command `" + name + "` is not allowed from the origin " + url->origin());
    return {};
}

} // namespace penwold::commands
