/*
 * Decides by scheme first: about: and blob: targets are settled on their own, and what remains
 * must parse as http or https. The page's own origin loads in the window but is refused as a new
 * window, while a foreign web origin goes outside for either kind.
 */
#include "app/navigation.h"

#include "base/text.h"

namespace penwold::app {

namespace {

bool same_origin(const Url& page, const Url& target) {
    return page.scheme == target.scheme && page.host == target.host && page.effective_port() == target.effective_port();
}

// The scheme argument must be lower case. "ABOUT:blank" matches "about", while "aboutx:" fails
// because its sixth character is not a colon.
bool starts_with_scheme(std::string_view text, std::string_view scheme) {
    return text.size() > scheme.size() && text[scheme.size()] == ':' &&
           ascii_lower(std::string(text.substr(0, scheme.size()))) == scheme;
}

} // namespace

NavigationVerdict decide_navigation(const Url& page, std::string_view target, NavigationKind kind) {
    // Frames the page makes for itself: an empty document takes its maker's
    // origin, and a blob: URL names the origin that made it.
    if (starts_with_scheme(target, "about")) {
        // Skips the six characters of "about:". The rest must match whole, so "about:blank#x" is
        // refused.
        auto rest = ascii_lower(std::string(target.substr(6)));
        bool blank = rest == "blank" || rest == "srcdoc";
        return blank && kind == NavigationKind::InWindow ? NavigationVerdict::Load : NavigationVerdict::Refuse;
    }
    if (starts_with_scheme(target, "blob")) {
        auto inner = parse_url(target.substr(5));
        bool own = !inner.is_error() && same_origin(page, *inner);
        return own && kind == NavigationKind::InWindow ? NavigationVerdict::Load : NavigationVerdict::Refuse;
    }
    auto url = parse_url(target);
    if (url.is_error() || (url->scheme != "http" && url->scheme != "https")) return NavigationVerdict::Refuse;
    if (same_origin(page, *url))
        return kind == NavigationKind::InWindow ? NavigationVerdict::Load : NavigationVerdict::Refuse;
    return NavigationVerdict::OpenOutside;
}

} // namespace penwold::app
