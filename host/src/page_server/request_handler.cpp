#include "page_server/request_handler.h"

namespace penwold::page_server {

std::string_view content_type_for(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    auto extension = name.substr(dot + 1);
    if (extension == "html") return "text/html; charset=utf-8";
    if (extension == "js" || extension == "mjs") return "text/javascript; charset=utf-8";
    if (extension == "css") return "text/css; charset=utf-8";
    if (extension == "json") return "application/json";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "png") return "image/png";
    if (extension == "woff2") return "font/woff2";
    return "application/octet-stream";
}

namespace {

Response plain(int status, std::string_view text) {
    return Response{
            .status = status,
            .content_type = "text/plain; charset=utf-8",
            .body = std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
    };
}

} // namespace

Response method_not_allowed() {
    return plain(405, "method not allowed");
}

Response bad_request() {
    return plain(400, "bad request");
}

Response too_large() {
    return plain(413, "request too large");
}

Response respond(const FileTable& table, std::string_view target) {
    // The query never selects a file, and paths are matched exactly as sent:
    // no percent-decoding and no "." or ".." handling, so only table paths match.
    if (auto question = target.find('?'); question != std::string_view::npos) target = target.substr(0, question);
    while (!target.empty() && target.front() == '/') target.remove_prefix(1);
    std::string_view path = target.empty() ? std::string_view("index.html") : target;

    // Folders are never entries, so an unknown path and a folder both land here:
    // the page routes itself.
    const BuiltFile* file = table.find(path);
    if (!file) file = table.find("index.html");
    if (!file) return plain(404, not_found_body);
    return Response{.status = 200, .content_type = content_type_for(file->path), .body = file->bytes};
}

} // namespace penwold::page_server
