/*
 * Answers each request by passing it down a fixed chain in which the first handler with a reply
 * ends the search. The guard comes first, then the account pages, the API under /api/v1 behind a
 * bearer token, the other API pages, and last the release files, built-in pages and site. The
 * order carries meaning: what stands before the token check is answered without it, and unknown
 * API paths are stopped before the site could answer them. Apart from the API itself, a handler
 * that is not set is skipped.
 */
#include "api/application.hpp"

#include "base/strings.hpp"
#include "http/error_reply.hpp"
#include "http/json_reply.hpp"
#include "http/strings.hpp"
#include "web/site_pages.hpp"

#include <string_view>

namespace penwold::api {

namespace {

using base::ErrorKind;
using base::starts_with;

// Builds the value of an Allow header, such as "GET, POST".
std::string verbs_text(const std::vector<http::Verb>& verbs) {
    std::string out;
    for (auto v : verbs) {
        if (!out.empty()) out += ", ";
        out += std::string(http::beast_http::to_string(v));
    }
    return out;
}

} // namespace

// parts_.api is used without a test, so it must be set whenever authenticate is. Without
// authenticate, requests under /api/v1 end at 401 before reaching it.
Application::Application(ApplicationParts parts) : parts_(std::move(parts)) {}

http::Response Application::handle(const http::Request& request, const http::Peer& peer) const {
    if (auto refusal = http::guard_request(parts_.guard, request)) return std::move(*refusal);

    if (parts_.account_pages) {
        if (auto reply = parts_.account_pages(request, peer)) return std::move(*reply);
    }

    http::Target target = http::split_target(http::to_std(request.target()));
    // The web version's export addresses, as the page on this origin links
    // them: the export routes answer them under /api/v1/export (the project
    // named in the query or the form). The archive has its own route.
    std::string rewritten;
    // This must come before the /api/v1 test, so that a rewritten export needs a token like any
    // other API call. For example, /api/export/pdf?project=7 becomes
    // /api/v1/export?project=7&format=pdf.
    if (target.path == "/api/export" || target.path == "/api/export/pdf") {
        rewritten = "/api/v1/export";
        if (target.path == "/api/export/pdf") {
            std::string query(target.query);
            // The format comes last, as the host's export router appends it.
            query += query.empty() ? "format=pdf" : "&format=pdf";
            rewritten += "?" + query;
        } else if (!target.query.empty()) {
            rewritten += "?" + std::string(target.query);
        }
        target = http::split_target(rewritten);
    }
    // The slash in the prefix keeps a path such as /api/v10 out.
    if (target.path == "/api/v1" || starts_with(target.path, "/api/v1/")) {
        std::optional<std::string> user = parts_.authenticate ? parts_.authenticate(request) : std::nullopt;
        // The token is checked before the route, so without one an unknown path also gets 401 and
        // not 404.
        if (!user) {
            auto reply = http::error_reply(base::Error(ErrorKind::unauthorized, "a valid bearer token is required"));
            reply.set(http::beast_http::field::www_authenticate, "Bearer");
            return reply;
        }
        ApiContext context{request, target, *user, &peer};
        auto outcome = parts_.api->dispatch(request.method(), target.path, context);
        if (auto* reply = std::get_if<http::Response>(&outcome)) return std::move(*reply);
        if (auto* wrong = std::get_if<http::MethodNotAllowed>(&outcome)) {
            auto reply = http::error_reply(base::Error(ErrorKind::method_not_allowed, "method not allowed"));
            reply.set(http::beast_http::field::allow, verbs_text(wrong->allowed));
            return reply;
        }
        // Neither a reply nor a wrong method came back, so no route has this path.
        return http::error_reply(base::Error(ErrorKind::not_found, "not found"));
    }
    if (parts_.api_pages)
        if (auto reply = parts_.api_pages(request, target)) return std::move(*reply);
    // Other API paths never fall back to the page: a JSON client gets JSON,
    // also for a target written without its leading slash.
    if (target.path == "/api" || starts_with(target.path, "/api/") || target.path == "api" ||
        starts_with(target.path, "api/"))
        return http::error_reply(base::Error(ErrorKind::not_found, "not found"));

    // From here on everything is read-only, and errors are plain text, not JSON.
    const auto method = request.method();
    if (method != http::Verb::get && method != http::Verb::head) {
        auto reply = http::text_reply(http::status_of(ErrorKind::method_not_allowed), "method not allowed\n");
        reply.set(http::beast_http::field::allow, "GET, HEAD");
        return reply;
    }
    if (parts_.releases && starts_with(target.path, "/releases/")) {
        const std::string_view file = std::string_view(target.path).substr(std::string_view("/releases/").size());
        auto reply = parts_.releases->serve_file(file, method == http::Verb::head);
        // With no feed on disk, one is made up that offers this service's own version and no
        // platforms. A client on that same version reads it as nothing newer, not as an error.
        if (reply.result() == http::beast_http::status::not_found && file == "latest.json") {
            reply = http::json_reply(http::Status::ok, {{"version", parts_.version},
                                                        {"notes", ""},
                                                        {"pub_date", nullptr},
                                                        {"platforms", nlohmann::json::object()}});
            // The body is cleared only after the reply is built, so HEAD keeps the status and
            // headers set for GET.
            if (method == http::Verb::head) reply.body().clear();
        }
        // Stored copies must be checked again before use, so a new release is noticed.
        reply.set(http::beast_http::field::cache_control, "no-cache");
        return reply;
    }
    if (auto page = web::site_page(target.path, parts_.version)) {
        if (method == http::Verb::head) page->body().clear();
        return std::move(*page);
    }
    if (!parts_.site) return http::text_reply(http::status_of(ErrorKind::not_found), "not found");
    return parts_.site->serve(target.path, method == http::Verb::head);
}

} // namespace penwold::api
