#pragma once

// The page's Content-Security-Policy in its two variants. The bridge needs
// no extra source: replies, binary ones included, come back through the
// web view's message handler, not through a fetch.

#include <string>
#include <string_view>
#include <vector>

namespace penwold::app {

enum class PolicyVariant { Production, Development };

std::string content_security_policy(PolicyVariant, const std::vector<std::string>& avatar_image_origins);

} // namespace penwold::app
