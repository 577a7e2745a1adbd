#pragma once

// Serves the interface's production build from a folder, the way the
// desktop host's page server does: an unknown path gets index.html (the page
// routes itself). Unlike the host's built-in table the files here come from
// disk, so every path is confined to the folder: `..`, `.`, back-slashes,
// NUL bytes and anything that resolves (through links too) outside the
// folder are refused.

#include "http/message.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penwold::web {

// The content type of a file name, by its lower-case extension.
std::string_view content_type_for(std::string_view path);

// The production page content policy; `image_origins` join `img-src`.
std::string content_security_policy(const std::vector<std::string>& image_origins);

class StaticSite {
public:
    StaticSite(std::filesystem::path root, std::vector<std::string> image_origins);

    // The reply for a GET or HEAD of `path` (the target without its query).
    http::Response serve(std::string_view path, bool head_only) const;

    // The file itself or 404: no fall back to the page.
    http::Response serve_file(std::string_view path, bool head_only) const;

    bool has_index() const;
    const std::filesystem::path& root() const { return root_; }

private:
    // The file under the root for a request path, when it is a regular file
    // inside the root; nullopt when it does not exist; "refused" when the
    // path tries to leave the root.
    enum class Lookup { found, missing, refused };
    Lookup find(std::string_view relative, std::filesystem::path& out) const;
    http::Response file_reply(const std::filesystem::path& file, bool head_only) const;

    std::filesystem::path root_; // canonical when it exists
    std::string csp_;
};

} // namespace penwold::web
