/*
 * Cuts a request target into path and query and matches the path against a route pattern segment
 * by segment, on the raw text with no percent-decoding.
 */
#include "http/router.hpp"

namespace penwold::http {

Target split_target(std::string_view target) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {target, {}};
    return {target.substr(0, q), target.substr(q + 1)};
}

const std::string& PathParams::get(const std::string& name) const {
    // Static, so the reference returned for an unknown name outlives the call.
    static const std::string empty;
    auto it = values_.find(name);
    return it == values_.end() ? empty : it->second;
}

namespace {

// Splits "/a/b" into {"a","b"}; a trailing slash yields a last empty segment.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty() || path.front() != '/') return out;
    path.remove_prefix(1);
    while (true) {
        auto slash = path.find('/');
        // With no slash left, npos makes substr take the rest, so "/" gives one empty segment.
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

} // namespace

std::optional<PathParams> match_pattern(std::string_view pattern, std::string_view path) {
    // Otherwise a pattern and a path both lacking the leading slash would give two empty lists and
    // match.
    if (path.empty() || path.front() != '/') return std::nullopt;
    auto want = segments(pattern);
    auto have = segments(path);
    if (want.size() != have.size()) return std::nullopt;
    PathParams params;
    for (std::size_t i = 0; i < want.size(); ++i) {
        auto w = want[i];
        auto h = have[i];
        if (w.size() >= 2 && w.front() == '{' && w.back() == '}') {
            // "/a/" has as many segments as "/a/{id}", but its empty last one is refused here.
            if (h.empty()) return std::nullopt;
            params.set(std::string(w.substr(1, w.size() - 2)), std::string(h));
        } else if (w != h) {
            return std::nullopt;
        }
    }
    return params;
}

} // namespace penwold::http
