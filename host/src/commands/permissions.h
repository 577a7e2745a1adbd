#pragma once

// The permission set: which windows and which page origins may invoke
// commands at all. Checked before a command is even looked up, deny first.

#include "base/error_or.h"
#include "base/url.h"
#include "commands/registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace penwold::commands {

class PermissionSet {
public:
    // Window "main", and exactly the origin of the page the host loads in it
    // (the page server's, or the development page's): no other local server,
    // whatever its port.
    static ErrorOr<PermissionSet> for_page(std::string_view page_url);

    PermissionSet(std::vector<std::string> windows, std::vector<OriginPattern> origins)
        : windows_(std::move(windows)), origins_(std::move(origins)) {}

    ErrorOr<void> check(const Caller&, std::string_view command) const;

private:
    std::vector<std::string> windows_;
    std::vector<OriginPattern> origins_;
};

} // namespace penwold::commands
