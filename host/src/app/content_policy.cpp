/*
 * Assembles the Content-Security-Policy as one string of directives joined by "; ". The variants
 * differ in script-src and connect-src alone, and the avatar origins widen img-src and nothing
 * else.
 */
#include "app/content_policy.h"

namespace penwold::app {

std::string content_security_policy(PolicyVariant variant, const std::vector<std::string>& avatar_image_origins) {
    bool development = variant == PolicyVariant::Development;
    std::string images = "img-src 'self' data:";
    for (const auto& origin : avatar_image_origins) images += " " + origin;
    std::string policy;
    auto add = [&](std::string directive) {
        if (!policy.empty()) policy += "; ";
        policy += directive;
    };
    add("default-src 'self'");
    add(images);
    add("style-src 'self' 'unsafe-inline'");
    add(development ? "script-src 'self' 'unsafe-inline'" : "script-src 'self'");
    // The WebSocket sources name port 5273 literally, so a new port in default_dev_url has to be
    // repeated here.
    add(development ? "connect-src 'self' ws://localhost:5273 ws://127.0.0.1:5273" : "connect-src 'self'");
    add("font-src 'self'");
    add("object-src 'none'");
    add("base-uri 'self'");
    add("form-action 'self'");
    add("frame-ancestors 'none'");
    return policy;
}

} // namespace penwold::app
