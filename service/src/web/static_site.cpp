/*
 * Answers requests for the built interface from a folder on disk. Both public entry points strip
 * leading slashes and pass the rest to one lookup, which checks the path's segments, resolves
 * links and reports found, missing or refused. They differ in what a miss means: one answers 404,
 * the other falls back to the index page so that the page can route the address itself. Found
 * files go through one reply builder, which adds the content type, the content policy and the
 * cache rule. The root and the policy are fixed at construction, and the files are read again on
 * each request.
 */
#include "web/static_site.hpp"

#include "http/json_reply.hpp"
#include "http/strings.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace penwold::web {

namespace fs = std::filesystem;

std::string_view content_type_for(std::string_view path) {
    auto slash = path.find_last_of('/');
    // Looks only at the last segment, so a dot in a folder name does not count. "v1.2/app.min.js"
    // gives the name "app.min.js" and, after its last dot, "js"; "v1.2/LICENSE" has no extension.
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    auto ext = name.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "woff2") return "font/woff2";
    return "application/octet-stream";
}

std::string content_security_policy(const std::vector<std::string>& image_origins) {
    std::string img = "img-src 'self' data:";
    // Each origin is appended after a space and as given, so an entry must already be a valid
    // policy source without blanks or semicolons.
    for (const auto& origin : image_origins) img += " " + origin;
    return "default-src 'self'; " + img +
           "; style-src 'self' 'unsafe-inline'; script-src 'self'; connect-src 'self';"
           " font-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self';"
           " frame-ancestors 'none'";
}

StaticSite::StaticSite(fs::path root, std::vector<std::string> image_origins)
    : csp_(content_security_policy(image_origins)) {
    std::error_code ec;
    // The root is resolved once because find compares it with resolved paths; a link left in the
    // root would make its own files look foreign. The error code keeps a missing folder from
    // throwing.
    auto canonical = fs::canonical(root, ec);
    root_ = ec ? root.lexically_normal() : canonical;
}

bool StaticSite::has_index() const {
    std::error_code ec;
    return fs::is_regular_file(root_ / "index.html", ec);
}

StaticSite::Lookup StaticSite::find(std::string_view relative, fs::path& out) const {
    // Segment by segment: no empty, "." or ".." segment, no back-slash or NUL.
    std::string_view rest = relative;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto segment = rest.substr(0, slash);
        // Two slashes in a row give an empty segment and are refused. A single slash at the end
        // leaves `rest` empty and simply ends the loop.
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos)
            return Lookup::refused;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::error_code ec;
    fs::path candidate = root_ / fs::path(std::string(relative));
    auto resolved = fs::canonical(candidate, ec);
    if (ec) return Lookup::missing;
    // A symbolic link may still point outside the build folder.
    auto [root_end, _] = std::mismatch(root_.begin(), root_.end(), resolved.begin(), resolved.end());
    // Compares whole path components, not text: with the root /srv/web, the file /srv/web-old/a
    // differs at "web-old" and is refused, though its text starts with the root's.
    if (root_end != root_.end()) return Lookup::refused;
    // A folder resolves but is no regular file, so it counts as missing and serve answers it with
    // the page.
    if (!fs::is_regular_file(resolved, ec)) return Lookup::missing;
    out = resolved;
    return Lookup::found;
}

http::Response StaticSite::file_reply(const fs::path& file, bool head_only) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) return http::text_reply(http::Status::not_found, "not found");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    http::Response res{http::Status::ok, 11};
    const std::string name = file.filename().string();
    res.set(http::beast_http::field::content_type, http::to_beast(content_type_for(name)));
    res.set("Content-Security-Policy", csp_);
    res.set("X-Content-Type-Options", "nosniff");
    // The index page is checked again on each visit, so a new build is noticed at once; other
    // files may be reused for 300 seconds.
    res.set(http::beast_http::field::cache_control, name == "index.html" ? "no-cache" : "public, max-age=300");
    res.body() = bytes.str();
    // Sets Content-Length from the full body. Clearing the body for HEAD must come after this, or
    // the header would say 0.
    res.prepare_payload();
    if (head_only) res.body().clear();
    return res;
}

http::Response StaticSite::serve_file(std::string_view path, bool head_only) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    fs::path file;
    // An empty path would pass find's segment loop, so it is turned away first. Missing and
    // refused get the same 404.
    if (path.empty() || find(std::string(path), file) != Lookup::found)
        return http::text_reply(http::Status::not_found, "not found");
    return file_reply(file, head_only);
}

http::Response StaticSite::serve(std::string_view path, bool head_only) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string relative = path.empty() ? std::string("index.html") : std::string(path);

    fs::path file;
    Lookup found = find(relative, file);
    // A refused path must not reach the fall back below, or it would be answered with the page and
    // status 200.
    if (found == Lookup::refused) return http::text_reply(http::Status::not_found, "not found");
    if (found == Lookup::found) return file_reply(file, head_only);

    // Reached for a path that does not exist. The index page is looked up in the same way, and
    // only its absence gives the 404 about an unbuilt interface.
    if (find("index.html", file) != Lookup::found)
        return http::text_reply(http::Status::not_found, "not found: the Penwold interface is not built on this server"
                                                         " (build it with `make build`, or point the service's web_root"
                                                         " setting at a built interface).\n");
    return file_reply(file, head_only);
}

} // namespace penwold::web
